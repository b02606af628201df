#!/usr/bin/env bash
# Holds src/ to its order of folders, from the bottom up: a file may include
# its own folder and the folders below it, never one above or beside it. The
# CMake targets link in the same order; static libraries would let a wrong
# include through at link time, so this fails on it instead. Also keeps the
# third-party libraries' headers out of Kelvo's headers: only the adapters'
# sources include them.
set -euo pipefail
cd "$(dirname "$0")/../src"

layers=(platform model imaging location "assist export ingest" library app/core views/core views app/ui checks app)

rank_of() {
  local i
  for i in "${!layers[@]}"; do
    for folder in ${layers[$i]}; do
      if [ "$folder" = "$1" ]; then
        echo "$i"
        return
      fi
    done
  done
  echo ""
}

# The folder a path below src/ belongs to: app/core, app/ui and views/core are
# folders of their own; app/main.cpp is the application itself ("app").
folder_of() {
  case "$1" in
    app/core/*) echo app/core ;;
    app/ui/*) echo app/ui ;;
    views/core/*) echo views/core ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

failed=0
while IFS= read -r file; do
  from="$(folder_of "$file")"
  from_rank="$(rank_of "$from")"
  if [ -z "$from_rank" ]; then
    echo "$file: folder $from has no place in the order (scripts/check-layers.sh)"
    failed=1
    continue
  fi
  while IFS=: read -r line included; do
    to="$(folder_of "$included")"
    [ -n "$to" ] || continue
    [ "$to" = "$from" ] && continue
    to_rank="$(rank_of "$to")"
    [ -n "$to_rank" ] || continue
    if [ "$to_rank" -ge "$from_rank" ]; then
      echo "$file:$line: $from may not include $included ($to is not below it)"
      failed=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)

if grep -rnE '#[[:space:]]*include[[:space:]]*<(exiv2/|libraw/|turbojpeg|libheif/|png\.h|tiffio|libav|libsw|opencv2/|tesseract/|lcms)' \
     --include='*.h' .; then
  echo "third-party headers belong in the adapters' sources, not in headers"
  failed=1
fi

if [ "$failed" = 0 ]; then
  echo "layers: every include goes down"
fi
exit "$failed"
