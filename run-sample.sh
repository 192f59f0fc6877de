#!/usr/bin/env bash
# Builds the programs and renders the sample document in sample/ to an RLE
# file and to PNG pages under build/sample/.
set -euo pipefail
cd "$(dirname "$0")"

missing=""
command -v cmake >/dev/null || missing="$missing cmake"
command -v g++ >/dev/null || missing="$missing g++"
[ -f /usr/include/png.h ] || missing="$missing libpng-dev"
[ -f /usr/include/kpathsea/kpathsea.h ] || missing="$missing libkpathsea-dev"
[ -f /usr/include/freetype2/ft2build.h ] || missing="$missing libfreetype-dev"
[ -f /usr/include/jpeglib.h ] || missing="$missing libjpeg-dev"
[ -f /usr/include/gif_lib.h ] || missing="$missing libgif-dev"
if [ -n "$missing" ]; then
  echo "run-sample.sh: missing:$missing" >&2
  echo "run-sample.sh: install them with: sudo apt-get install$missing" >&2
  exit 1
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset programs >/dev/null
cmake --build --preset programs -j "$jobs" >/dev/null

bin=build/programs
out=build/sample
mkdir -p "$out"
rm -f "$out"/sample-*.png
TEXFONTDESC=sample/fontdesc "$bin/pagerast1/pagerast1" -s sample/sample.dvi \
  | "$bin/pagerast2/pagerast2" -s > "$out/sample.rle"
"$bin/pngconv/pagerast-png" -o "$out/sample" "$out/sample.rle"
echo
echo "Rendered sample/sample.dvi:"
echo "  $out/sample.rle  (RLE images, one per page)"
for png in "$out"/sample-*.png; do echo "  $png"; done
