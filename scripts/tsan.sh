#!/usr/bin/env bash
# Builds the suites that run work on other threads (the work queues and
# parallelFor, the scanner, the parallel sidecar reader, the image pipeline,
# the library's disk I/O) with
# ThreadSanitizer into build-tsan/ and runs them. Any report fails the run.
# Only those test binaries are built, so this stays a few minutes on top of
# the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
suites=(platform_test scanner_test xmp_test pipeline_test library_marks_test library_saves_test filechange_test)

if [ ! -f build-tsan/build.ninja ]; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_TSAN=ON "${launcher[@]}" "$@"
fi
cmake --build build-tsan --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${suites[@]}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
export QT_QPA_PLATFORM=offscreen
# halt_on_error turns the first report into a failing test; the second stack
# of a lock-order report shows where the other lock was taken. Qt and the
# codecs are not built with the sanitizer: what they do inside themselves is
# not checked (tsan.supp says why).
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$repo/scripts/tsan.supp"
labels="^($(IFS='|'; echo "${suites[*]}"))\$"
ctest --test-dir build-tsan --output-on-failure --parallel "$(nproc)" --timeout 900 -L "$labels"
