#!/usr/bin/env bash
# Benchmarks pagerast against Debian's dvipng on the same documents and the
# same PK fonts, and writes bench/RESULTS.md:
#   - pagerast1 alone, pagerast2 alone (on a saved page stream), the whole
#     pipeline at default factors against dvipng at 60 dpi (-Q 5, so it
#     shrinks the same 300-dpi glyphs), and pagerast2 -x 1 -y 1 against
#     dvipng at 300 dpi, all on the 250-page document;
#   - the pipeline on 25, 250 and 2500 pages;
#   - the pipeline on the 250-page document with its fonts drawn from their
#     Type 1 outlines (FreeType) instead of PK files;
#   - peak resident memory of every program.
# Builds the release preset and, when missing, the documents
# (bench/make-document.sh). Settings from the environment:
#   ROUNDS (default 7), HIRES_ROUNDS (default 3; dvipng at 300 dpi takes
#   about a minute and a half a run on 250 pages).
# Needs cmake, g++, python3, dvipng and GNU time (/usr/bin/time); as root
# it installs the last two from Debian when they are missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

need_package() {  # command package
  command -v "$1" >/dev/null && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "run-bench: installing $2" >&2
    apt-get install -y "$2" >/dev/null || { apt-get update >/dev/null && apt-get install -y "$2" >/dev/null; }
  fi
  command -v "$1" >/dev/null || { echo "run-bench: $1 not found (apt-get install $2)" >&2; exit 1; }
}
need_package /usr/bin/time time
need_package dvipng dvipng
need_package python3 python3
need_package cmake cmake

cmake --preset release >/dev/null
cmake --build --preset release -j4 --target pagerast1 pagerast2 >/dev/null

bench=$root/build/bench
if [ ! -s "$bench/doc/bench-100.dvi" ] || [ ! -s "$bench/fontdesc" ] || [ ! -s "$bench/outline.fontdesc" ]; then
  bash "$root/bench/make-document.sh"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagerast-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

BENCH_ROOT=$root \
BENCH_PASS1=$root/build/release/pagerast1/pagerast1 \
BENCH_PASS2=$root/build/release/pagerast2/pagerast2 \
BENCH_DOCS=$bench/doc \
BENCH_FONTS=$bench/fonts \
BENCH_FONTDESC=$bench/fontdesc \
BENCH_OUTLINE_FONTDESC=$bench/outline.fontdesc \
BENCH_SCRATCH=$scratch \
  python3 "$root/bench/measure.py"
