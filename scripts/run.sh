#!/usr/bin/env bash
# Installs what is missing, builds, offers Kelvo in the file manager's Open
# With, and opens Kelvo on the given folder or photo.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/install-deps.sh"
bash "$here/build.sh"
bash "$here/install-desktop.sh"
exec "$here/../build/kelvo" "$@"
