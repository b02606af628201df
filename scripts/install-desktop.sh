#!/usr/bin/env bash
# Makes the built kelvo the file manager's "Open With" choice for folders and
# photos of this user: a desktop entry in the user's applications folder that
# starts build/kelvo. Idempotent; `cmake --install` does the same system-wide.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
binary="$here/build/kelvo"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="$apps/org.kelvo.Kelvo.desktop"
mkdir -p "$apps"
tmp="$(mktemp "$apps/.org.kelvo.Kelvo.XXXXXX")"
# The entry's Exec names our binary by its full path, quoted as desktop
# entries want it (\ " ` $ escaped inside the quotes, then every backslash
# doubled for the string value); %F stays as the desktop passes the chosen
# files and folders.
quoted="$binary"
quoted="${quoted//\\/\\\\}"
quoted="${quoted//\"/\\\"}"
quoted="${quoted//\`/\\\`}"
quoted="${quoted//\$/\\\$}"
quoted="${quoted//\\/\\\\}"
while IFS= read -r line || [ -n "$line" ]; do
  if [[ "$line" == "Exec=kelvo "* ]]; then
    printf 'Exec="%s" %s\n' "$quoted" "${line#Exec=kelvo }"
  else
    printf '%s\n' "$line"
  fi
done < "$here/data/kelvo.desktop" > "$tmp"
chmod 644 "$tmp"
mv -f "$tmp" "$entry"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$apps" || true
fi
