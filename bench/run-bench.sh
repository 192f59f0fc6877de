#!/usr/bin/env bash
# Benchmarks pagerast against Debian's dvipng on the same documents and the
# same PK fonts, all side by side in one run, and writes bench/RESULTS.md:
#   - pagerast writing PNG files (-j 1, -j N for the N processors available,
#     and no -j) against dvipng writing PNG files of the same 250 pages at
#     60, 150 and 300 dpi, dvipng shrinking the same 300-dpi glyphs
#     (-Q 5, 2, 1); plain dvipng -D 300 (default -Q 4: blank characters, no
#     1200-dpi fonts) on 25 pages, scaled, shown but measured against no
#     target;
#   - floors for every PNG line, from bench/png-floor: the compressor alone
#     on the same filtered rows, and reading and writing the same bytes;
#   - the PNG bytes of both programs at each resolution;
#   - pagerast1 alone, pagerast2 alone and the RLE pipeline at 60 dpi
#     against dvipng at 60 dpi, and the pipeline with its fonts drawn from
#     their Type 1 outlines;
#   - page 1250 of 2500 alone (pagerast -pp 1250, dvipng -p 1250 -l 1250);
#   - the pipeline on 25, 250 and 2500 pages;
#   - the snippets: a one-formula LaTeX document in Computer Modern (PK
#     files) and in Latin Modern, and a two-page LaTeX article in Latin
#     Modern, drawn from TeX Live's outlines with its configuration, by
#     pagerast and by dvipng, each at its default resolution, one process
#     a document;
#   - formula snippets (tests/fixtures/snippets/) through pagerast-dvipng
#     and dvipng with the same -D 120 -T tight: one snippet in one process,
#     the thirty snippets of one preview file in one process, 100 snippets
#     as 100 processes of each and through one pagerast-dvipng --batch;
#     lines of a program that does not render previews yet say n/a;
#   - 300-page LaTeX articles in Computer Modern, Latin Modern and Times
#     through pagerast at 60 dpi on all threads beside dvipng -D 60 on the
#     same DVI file: Computer Modern from the same 300-dpi PK files for
#     both, Latin Modern and Times from TeX Live's outlines with dvipng's
#     defaults;
#   - pagerast -D 120 and -D 600 (drawn at 480 and 2400 dots per inch,
#     reduced 4 x 4) beside dvipng --freetype0 -D 120 -Q 4 and -D 600 -Q 4,
#     both from the same PK files made at 480 and 2400 dpi (like for like),
#     when pagerast takes those resolutions;
#   - a 100-page LaTeX article in colour and its twin in black through
#     pagerast at 60 dpi on all threads beside dvipng -D 60 -Q 5 on the same
#     DVI files and PK fonts;
#   - peak resident memory; and a table of targets, met or not.
# The -j lines run only when pagerast (and pagerast2) take -j; otherwise
# they are marked not available.
# Builds the release preset, bench/png-floor (with libdeflate when
# libdeflate.h is there) and, when missing, the documents
# (bench/make-document.sh). Settings from the environment:
#   ROUNDS (default 7: 60 dpi and the RLE lines), MID_ROUNDS (3: 150 dpi),
#   HIRES_ROUNDS (3: 300 dpi), FLOOR_ROUNDS (3), DVIPNG300_PAGES (25 or
#   250: the pages plain dvipng -D 300 runs on, about 85 s for 250),
#   PNG_COMPRESSOR (e.g. "zlib 6 filtered" or "libdeflate 6"; the default
#   is set at the top of bench/measure.py), QUICK=1 (one round of
#   everything, written to build/bench/RESULTS.quick.md instead),
#   BENCH_RESULTS (where to write the results).
# Needs cmake, g++, python3, dvipng, zlib's header and GNU time
# (/usr/bin/time); as root it installs dvipng and time from Debian when
# they are missing, and tries libdeflate-dev.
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
cmake --build --preset release -j4 --target pagerast_command pagerast1 pagerast2 pagerast-dvipng >/dev/null

bench=$root/build/bench
if [ ! -s "$bench/doc/bench-100.dvi" ] || [ ! -s "$bench/fontdesc" ] || [ ! -s "$bench/outline.fontdesc" ] ||
   [ ! -s "$bench/fonts/pk/cmr10.480pk" ] || [ ! -s "$bench/fonts/pk/cmr10.2400pk" ] ||
   { command -v latex >/dev/null && { [ ! -s "$bench/doc/cm-formula.dvi" ] || [ ! -s "$bench/doc/cm-long.dvi" ] ||
                                    [ ! -s "$bench/doc/colour.dvi" ]; }; }; then
  bash "$root/bench/make-document.sh"
fi

# The floor tool, with the system compiler; libdeflate when it is there.
if ! echo '#include <libdeflate.h>' | g++ -E -x c++ - >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get install -y libdeflate-dev >/dev/null 2>&1 || true
fi
define=() libs=(-lz)
if echo '#include <libdeflate.h>' | g++ -E -x c++ - >/dev/null 2>&1; then define=(-DHAVE_LIBDEFLATE) libs+=(-ldeflate); fi
mkdir -p "$bench"
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror -pthread \
  "${define[@]}" -I"$root" -o "$bench/png-floor" "$root/bench/png-floor.cpp" "$root/pngconv/row_deflate.cpp" "$root/pngconv/zlib_deflate.cpp" "${libs[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagerast-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

BENCH_ROOT=$root \
BENCH_FRONTEND=$root/build/release/frontend/pagerast \
BENCH_FLOOR=$bench/png-floor \
BENCH_PASS1=$root/build/release/pagerast1/pagerast1 \
BENCH_PASS2=$root/build/release/pagerast2/pagerast2 \
BENCH_DOCS=$bench/doc \
BENCH_FONTS=$bench/fonts \
BENCH_FONTDESC=$bench/fontdesc \
BENCH_OUTLINE_FONTDESC=$bench/outline.fontdesc \
BENCH_SCRATCH=$scratch \
BENCH_PREVIEWER=$root/build/release/frontend/pagerast-dvipng \
BENCH_SNIPPETS=$root/tests/fixtures/snippets \
  python3 "$root/bench/measure.py"
