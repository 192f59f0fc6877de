#!/usr/bin/env bash
# Builds the optimised programs and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
for tool in cmake g++; do
  command -v "$tool" >/dev/null || { echo "run-tests.sh: $tool is missing (apt-get install cmake g++ libgtest-dev libpng-dev libkpathsea-dev libfreetype-dev libjpeg-dev libgif-dev)" >&2; exit 1; }
done
[ -f /usr/include/gtest/gtest.h ] || { echo "run-tests.sh: GoogleTest is missing (apt-get install libgtest-dev)" >&2; exit 1; }
[ -f /usr/include/kpathsea/kpathsea.h ] || { echo "run-tests.sh: TeX Live's file search library is missing (apt-get install libkpathsea-dev)" >&2; exit 1; }
[ -f /usr/include/freetype2/ft2build.h ] || { echo "run-tests.sh: FreeType is missing (apt-get install libfreetype-dev)" >&2; exit 1; }
[ -f /usr/include/jpeglib.h ] || { echo "run-tests.sh: the JPEG library is missing (apt-get install libjpeg-dev)" >&2; exit 1; }
[ -f /usr/include/gif_lib.h ] || { echo "run-tests.sh: the GIF library is missing (apt-get install libgif-dev)" >&2; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
