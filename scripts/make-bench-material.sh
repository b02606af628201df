#!/usr/bin/env bash
# Makes the benchmark material from the repository's own sample files
# (tests/data):
#   DIR/shoot     N RAW+JPEG pairs of 24 MP: the camera metadata of real files,
#                 12 MB noisy JPEGs, and CR2 files carrying the same 24 MP JPEG
#                 as their embedded preview; bursts of 8, every 5th photo with
#                 another tool's XMP sidecar
#   DIR/varied    N 24 MP JPEGs of the sample photos with faces, eyes and text
#                 (and one with neither), each enlarged with its camera's EXIF,
#                 in turn: what the analysis meets in a user's shoot, where
#                 DIR/shoot is one picture N times
#   DIR/tree      a 20,000-photo tree of empty files in 50 folders (scan timing)
#   DIR/sidecars  10,000 XMP sidecars, copies of other tools' sidecars
#   DIR/sideshoot the same 10,000 sidecars, each beside an empty photo of its name
# Every part is made once; a second run skips what is there (delete a part to
# make it again). Needs ImageMagick's convert and exiftool
# (scripts/install-deps.sh installs both).
#
# Usage: scripts/make-bench-material.sh [DIR (build/bench-material)] [N (200)]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
data="$repo/tests/data"
dir="${1:-$repo/build/bench-material}"
n="${2:-200}"
for tool in convert exiftool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
# The varied shoot's pictures, in the order they come round.
varied=(
  "jpeg/camera/Canon EOS 7D.jpg"        # a portrait: one face, its eyes
  "jpeg/camera/Canon EOS REBEL T3i.jpg" # one face
  "jpeg/camera/Canon EOS D60.jpg"       # three kayakers
  "shoot/DCIM/101NIKON/DSC_0201.JPG"    # a child with glasses, four frames of a burst
  "shoot/DCIM/101NIKON/DSC_0202.JPG"
  "shoot/DCIM/101NIKON/DSC_0203.JPG"
  "shoot/DCIM/101NIKON/DSC_0204.JPG"
  "jpeg/camera/Olympus PEN E-P3.jpg"    # a camera box printed with its maker's name
  "jpeg/orientation/landscape_8.jpg"    # light words over foliage and water, stored turned
  "shoot/DCIM/100CANON/IMG_0001.JPG"    # karts and a banner's letters (DIR/shoot's picture)
  "jpeg/camera/Canon EOS 5D.jpg"        # tomatoes: no face, no text
)
for f in "shoot/DCIM/100CANON/IMG_0001.JPG" "jpeg/camera/Canon EOS 5D.jpg" "raw/canon-cr2/CanonRaw.cr2" "${varied[@]}"; do
  [ -s "$data/$f" ] || { echo "sample file missing: $data/$f" >&2; exit 1; }
done
mkdir -p "$dir/shoot" "$dir/varied" "$dir/tree" "$dir/sidecars"
dir="$(cd "$dir" && pwd)"

# One 24 MP JPEG (a camera picture scaled up, with noise so that it compresses
# like a real one, and a real camera's EXIF), and one CR2 carrying it as its preview.
base="$dir/base24.jpg"
if [ ! -s "$base" ]; then
  convert "$data/shoot/DCIM/100CANON/IMG_0001.JPG" -resize 6000x4000! -attenuate 0.6 +noise Gaussian \
    -quality 92 "$base.tmp.jpg"
  exiftool -q -overwrite_original -TagsFromFile "$data/jpeg/camera/Canon EOS 5D.jpg" -all:all \
    --ThumbnailImage "$base.tmp.jpg" || true
  mv "$base.tmp.jpg" "$base"
fi
raw="$dir/base.cr2"
if [ ! -s "$raw" ]; then
  cp "$data/raw/canon-cr2/CanonRaw.cr2" "$raw.tmp.cr2"
  chmod u+w "$raw.tmp.cr2"
  exiftool -q -overwrite_original "-PreviewImage<=$base" "$raw.tmp.cr2"
  mv "$raw.tmp.cr2" "$raw"
fi

mapfile -t xmps < <(find "$data/xmp" -name '*.xmp' -size -16k | LC_ALL=C sort)
if [ ! -e "$dir/shoot/.done-$n" ]; then
  args="$dir/dates.args"
  : > "$args"
  for i in $(seq 1 "$n"); do
    name=$(printf 'IMG_%04d' "$i")
    cp "$base" "$dir/shoot/$name.JPG"
    cp "$raw" "$dir/shoot/$name.CR2"
    # Bursts of 8 frames 0.2 s apart, the bursts 40 s apart.
    t=$(( (i - 1) / 8 * 40 )); frac=$(( (i - 1) % 8 * 2 ))
    printf -v ts '2026:06:01 %02d:%02d:%02d' $(( 10 + t / 3600 )) $(( t / 60 % 60 )) $(( t % 60 ))
    for f in "$name.JPG" "$name.CR2"; do
      # Every command of the batch names its own options: none carry over -execute.
      printf -- '-overwrite_original\n-DateTimeOriginal=%s\n-SubSecTimeOriginal=%d\n%s\n-execute\n' \
        "$ts" "$frac" "$dir/shoot/$f" >> "$args"
    done
    if [ $(( i % 5 )) -eq 0 ] && [ ${#xmps[@]} -gt 0 ]; then
      cp "${xmps[$(( i % ${#xmps[@]} ))]}" "$dir/shoot/$name.xmp"
      chmod u+w "$dir/shoot/$name.xmp"
    fi
  done
  exiftool -q -@ "$args" >/dev/null 2>&1 || true
  touch "$dir/shoot/.done-$n"
fi

# Each picture of the varied shoot enlarged to 24 MP in its own shape, with
# the same noise as base24.jpg, keeping its own camera's EXIF (orientation
# included: the pixels stay as stored).
for k in "${!varied[@]}"; do
  from="$data/${varied[$k]}"
  to="$dir/varied-base/$(printf 'V%02d' "$k").jpg"
  [ -s "$to" ] && continue
  mkdir -p "$dir/varied-base"
  convert "$from" -resize 24000000@ -attenuate 0.6 +noise Gaussian -quality 92 "$to.tmp.jpg"
  exiftool -q -overwrite_original -TagsFromFile "$from" -all:all --ThumbnailImage "$to.tmp.jpg" || true
  mv "$to.tmp.jpg" "$to"
done
if [ ! -e "$dir/varied/.done-$n" ]; then
  for i in $(seq 1 "$n"); do
    cp "$dir/varied-base/$(printf 'V%02d' $(( (i - 1) % ${#varied[@]} ))).jpg" "$dir/varied/$(printf 'IMG_%04d' "$i").JPG"
  done
  touch "$dir/varied/.done-$n"
fi

if [ ! -e "$dir/tree/.done" ]; then
  for d in $(seq 1 50); do
    sub="$dir/tree/$(printf '%03dNIKON' "$d")"
    mkdir -p "$sub"
    for i in $(seq 1 400); do
      stem="$sub/$(printf 'DSC_%05d' $(( d * 1000 + i )))"
      : > "$stem.NEF"; : > "$stem.JPG"
      if [ $(( i % 4 )) -eq 0 ]; then : > "$stem.xmp"; fi
    done
  done
  touch "$dir/tree/.done"
fi

if [ ! -e "$dir/sidecars/.done" ] && [ ${#xmps[@]} -gt 0 ]; then
  for i in $(seq 1 10000); do
    cp "${xmps[$(( i % ${#xmps[@]} ))]}" "$dir/sidecars/$(printf 'P_%05d.xmp' "$i")"
  done
  chmod -R u+w "$dir/sidecars"
  touch "$dir/sidecars/.done"
fi
if [ ! -e "$dir/sideshoot/.done" ] && [ -e "$dir/sidecars/.done" ]; then
  mkdir -p "$dir/sideshoot"
  for f in "$dir"/sidecars/P_*.xmp; do
    b=$(basename "$f" .xmp)
    cp "$f" "$dir/sideshoot/$b.xmp"
    : > "$dir/sideshoot/$b.JPG"
  done
  touch "$dir/sideshoot/.done"
fi
echo "$dir: shoot $(find "$dir/shoot" -type f ! -name '.*' | wc -l) files," \
  "varied $(find "$dir/varied" -type f ! -name '.*' | wc -l) files," \
  "tree $(find "$dir/tree" -type f ! -name '.*' | wc -l) files," \
  "sidecars $(find "$dir/sidecars" -type f ! -name '.*' | wc -l)"
