#!/usr/bin/env bash
# Runs `kelvo --bench` over a copy of a shoot while another loop cuts random
# files of the copy to a random length and writes them back in place, as a
# card pulled mid-read or another program rewriting files would. Reports how
# many runs survived; a run that dies of a signal (SIGBUS: 135) counts as lost.
#
#   bench/cut-files-bench.sh KELVO SHOOT_FOLDER [RUNS=5] [FILES=40]
# (scripts/make-bench-material.sh makes a 24 MP shoot.)
set -uo pipefail
kelvo=${1:?kelvo binary}; shoot=${2:?folder of photos}; runs=${3:-5}; count=${4:-40}
work=$(mktemp -d); trap 'kill $cutter 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/shoot" "$work/orig" "$work/home"
find "$shoot" -maxdepth 1 -type f \( -iname '*.jpg' -o -iname '*.cr2' -o -iname '*.cr3' -o -iname '*.nef' \
    -o -iname '*.arw' -o -iname '*.dng' \) | sort | head -n "$count" | while read -r f; do
  cp "$f" "$work/orig/"; cp "$f" "$work/shoot/"; chmod u+w "$work/shoot/$(basename "$f")"
done
mapfile -t files < <(ls "$work/shoot")
[ ${#files[@]} -gt 0 ] || { echo "no photos in $shoot"; exit 1; }

(
  while :; do
    f=${files[$((RANDOM % ${#files[@]}))]}
    size=$(stat -c %s "$work/orig/$f")
    truncate -s $(( (RANDOM * 32768 + RANDOM) % size )) "$work/shoot/$f"
    sleep 0.0$((RANDOM % 5 + 1))
    # Written back into the same file, so a reader's open file sees it grow again.
    dd if="$work/orig/$f" of="$work/shoot/$f" conv=notrunc status=none
  done
) &
cutter=$!

survived=0
for run in $(seq 1 "$runs"); do
  XDG_CONFIG_HOME=$work/home/c XDG_DATA_HOME=$work/home/d XDG_CACHE_HOME=$work/home/k QT_QPA_PLATFORM=offscreen \
    "$kelvo" --bench "$work/shoot" > "$work/run.log" 2>&1
  rc=$?
  if [ $rc -lt 128 ]; then
    survived=$((survived + 1)); echo "run $run: exit $rc"
  else
    echo "run $run: killed by signal $((rc - 128))"
  fi
done
echo "survived $survived of $runs runs over ${#files[@]} files cut and restored in a loop"
