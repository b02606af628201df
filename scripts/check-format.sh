#!/usr/bin/env bash
# Fails when a C++ file of the tree is not in the layout .clang-format gives;
# `scripts/check-format.sh --fix` puts them in it.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run --Werror)
if [ "${1:-}" = "--fix" ]; then mode=(-i); fi
find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z \
  | xargs -0 -r clang-format-14 --style=file "${mode[@]}"
