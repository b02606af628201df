#!/usr/bin/env bash
# Installs what is missing, builds, and opens Kelvo on the given folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/install-deps.sh"
bash "$here/build.sh"
exec "$here/../build/kelvo" "$@"
