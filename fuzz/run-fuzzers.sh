#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzzer for a bounded time, seeded
# from the committed fixtures and the regression files. Exits nonzero when
# any fuzzer reports a finding; the input that caused it is kept under
# build/fuzz/findings/NAME/.
#
#   FUZZ_SECONDS   time per fuzzer (default 60)
#   FUZZ_PARALLEL  fuzzers run at once (default 4)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
parallel=${FUZZ_PARALLEL:-4}
build=$root/build/fuzz
fixtures=$root/tests/fixtures

command -v clang++ >/dev/null || { echo "run-fuzzers.sh: clang++ is missing (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }
cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j "$parallel" >/dev/null || { echo "run-fuzzers.sh: build failed" >&2; exit 1; }

seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{dvi,stream,pk,gf,pxl,tfm,config,rle,vf,map,enc,deflate,psfile,png,jpeg,gif,colour}
cp "$fixtures"/dvi/*.dvi "$fixtures"/snippets/*.dvi "$root"/sample/sample.dvi "$seeds/dvi/"
cp "$fixtures"/pk/*pk "$seeds/pk/" 2>/dev/null
cp "$fixtures"/gf/*gf "$fixtures"/gf-hand/*gf "$seeds/gf/" 2>/dev/null
cp "$fixtures"/pxl/*pxl "$seeds/pxl/"
cp "$fixtures"/tfm/*.tfm "$seeds/tfm/"
cp "$fixtures"/vf/*.vf "$seeds/vf/"
cp "$fixtures"/fontdesc*.in "$root"/sample/fontdesc "$seeds/config/"
printf 'fontenv pk * 1 PAGERAST_FUZZ_FONTS %%f.%%dpk extra\nfont gf RLE 9999 "/x y/%%b%%m"\\\\n\n' >"$seeds/config/env"
# Font maps and encodings: TeX Live's where it has them, and a few lines.
printf 'cmr10 CMR10 <cmr10.pfb\nptmro8r Times " .167 SlantFont TeXBase1Encoding ReEncodeFont " <8r.enc <utmr8a.pfb\n%% c\n' >"$seeds/map/lines"
printf '%% c\n/E [ /A /.notdef ] def\n' >"$seeds/enc/short"
for file in psfonts.map pdftex.map; do
  found=$(kpsewhich "$file" 2>/dev/null) && cp "$found" "$seeds/map/"
done
for file in 8r.enc cm-super-t1.enc texnansi.enc; do
  found=$(kpsewhich "$file" 2>/dev/null) && cp "$found" "$seeds/enc/"
done
# Page streams: the first pass's output for every fixture document.
desc=$build/seeds/fontdesc
sed "s|@FIXTURES@|$fixtures|g" "$fixtures/fontdesc-box.in" >"$desc"
for dvi in "$fixtures"/dvi/*.dvi; do
  for flag in "" -h; do
    TEXFONTDESC=$desc "$build/pagerast1/pagerast1" -s $flag "$dvi" \
      >"$seeds/stream/$(basename "$dvi" .dvi)$flag.stream" 2>/dev/null || true
  done
done
find "$seeds/stream" -size -20c -delete
# A stream of a page of its own size (the page window record) and a page of
# the head's: every value a multiple of 840, so that the window is whole
# pixels at whatever grey block the harness picks.
word() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"; }
{
  printf '\006'; word 0                                       # version 3, no font description
  for v in 300 1000 25400000 473628672 1000; do word $v; done   # the conversion block
  word 2; printf cx; word 300; word 2520                        # the device block
  printf '\001'; word 0; word 655360; word 655360; word 5; printf 'cmr10\000'
  word 3360; word 2520                                          # the head's page
  for v in 0xFFFFFFFF 0x80000000 0x05000000 0 1680 2520 840 840 840 840; do word $v; done
  word $((100 << 16 | 900)); word $((65 << 7))                 # a character, then a rule
  word $((10 << 16 | 850)); word 0x800014C8
  for v in 0xFFFFFFFF -1680 0xFFFFFFFF 0; do word $v; done
  word $((3000 << 16 | 40)); word $((66 << 7))
  for v in 0xFFFFFFFF -3360 0xFFFFFFFF 0; do word $v; done
} >"$seeds/stream/page-window.stream"
# RLE files: the second pass's images of a few of those streams, small ones.
for stream in "$seeds"/stream/{rules,unused,landscape-h}.stream; do
  [ -f "$stream" ] || continue
  for factors in "" "-x 8 -y 8"; do
    "$build/pagerast2/pagerast2" -s $factors <"$stream" \
      >"$seeds/rle/$(basename "$stream" .stream)${factors// /}.rle" 2>/dev/null || true
  done
done
# The deflater: rows of a few page images' grey values (the RLE seeds'
# bytes stand in for them) with their row length in front.
for rle in "$seeds"/rle/*.rle; do
  [ -f "$rle" ] && { printf '\001\376'; head -c 60000 "$rle"; } >"$seeds/deflate/$(basename "$rle" .rle)"
done
printf '\000\010aaaaaaaabbbbbbbbaaaaaaaa' >"$seeds/deflate/rows"
# Figures: graphicx's specials, one a file, and the fixture pictures.
n=0
while IFS= read -r line; do
  n=$((n + 1))
  printf '%s' "$line" >"$seeds/psfile/graphicx-$n"
done <"$fixtures/figures/graphicx-specials.txt"
printf 'psfile=a.ps hoffset=72 voffset=-3.5 hscale=50 vscale=200 angle=30 llx=0 lly=0 urx=1 ury=1 clip' >"$seeds/psfile/dvips"
cp "$fixtures"/figures/*.png "$seeds/png/"
cp "$fixtures"/figures/*.jpg "$seeds/jpeg/"
cp "$fixtures"/figures/*.gif "$seeds/gif/"
# The colour encoder: a few rows of four pixels, and the RLE seeds' bytes
# as pixels folded onto few values.
printf '\003\000\377\377\377\377\377\377\377\377\000\000\377\377\377\377\377\377' >"$seeds/colour/row"
for rle in "$seeds"/rle/*.rle; do
  [ -f "$rle" ] && { printf '\077\003'; head -c 40000 "$rle"; } >"$seeds/colour/$(basename "$rle" .rle)"
done
# Regression files join the seeds of the reader they broke.
for kind in dvi stream pk gf pxl tfm config rle vf map enc deflate psfile png jpeg gif colour; do
  [ -d "$fixtures/regress/$kind" ] && cp "$fixtures/regress/$kind"/* "$seeds/$kind/" 2>/dev/null
done

failed=0
run_one() {
  local name=$1 kind=$2
  # A page stream of n bytes may name boxes of up to a page's size for
  # every record, so memory grows with the input's length; 4096 bytes
  # keep the worst case well inside the limit.
  local extra=()
  [ "$name" = stream ] && extra=(-max_len=4096)
  # A picture within the figure budget needs a raster of at most 128 MB and
  # its decoder's rows; any single allocation past 512 MB is a fault.
  case $name in png | jpeg | gif) extra=(-malloc_limit_mb=512) ;; esac
  local corpus=$build/corpus/$name findings=$build/findings/$name
  mkdir -p "$corpus" "$findings"
  # Leaks are not findings: a fatal error jumps out of the reader and
  # leaves its working memory behind, as the programs' exit would.
  if ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_$name" "$corpus" "$seeds/$kind" \
      -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -detect_leaks=0 -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$findings/" "${extra[@]}" >"$build/fuzz_$name.log" 2>&1; then
    echo "fuzz_$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$name.log" | grep -o '[0-9]*$') runs, no findings"
  else
    echo "fuzz_$name: FINDING (log: $build/fuzz_$name.log)"
    grep -E 'ERROR|SUMMARY|panic|Test unit written' "$build/fuzz_$name.log" | head -5
    return 1
  fi
}

# Batches of $parallel; each fuzzer's status is collected by its own pid.
names=(dvi:dvi stream:stream pk:pk gf:gf pxl:pxl tfm:tfm vf:vf config:config rle:rle map:map enc:enc deflate:deflate
       psfile:psfile png:png jpeg:jpeg gif:gif colour:colour)
for ((i = 0; i < ${#names[@]}; i += parallel)); do
  pids=()
  for entry in "${names[@]:i:parallel}"; do
    run_one "${entry%%:*}" "${entry##*:}" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
done
exit $failed
