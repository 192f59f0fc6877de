#!/usr/bin/env bash
# Makes the benchmark documents and their fonts under build/bench/:
#   doc/bench-{1,10,100}.dvi   25, 250 and 2500 pages of our own plain TeX
#                              (bench/make-tex.py writes the sources)
#   fonts/pk/NAME.DPIpk        every font the plain TeX documents and the
#                              Computer Modern article use, made by METAFONT
#                              in mode cx (300 dpi) and gftopk
#   fonts/tfm/NAME.tfm         their metrics, copied from the TeX tree
#   fontdesc                   a font configuration pointing at them
#   fonts/outline.map, outline.fontdesc
#                              the same fonts drawn from their Type 1
#                              outlines (TeX Live's, found by kpsewhich)
#   doc/cm-formula.dvi, doc/lm-formula.dvi, doc/lm-article.dvi
#                              one displayed formula in Computer Modern, and
#                              one displayed formula and a two-page article
#                              in Latin Modern (bench/make-latex.py), set by
#                              latex when it and the lmodern package are
#                              there; Latin Modern drawn from TeX Live's
#                              outlines
#   doc/{cm,lm,times}-long.dvi 300-page LaTeX articles in Computer Modern
#                              (its fonts among the PK files below), Latin
#                              Modern and Times (from TeX Live's outlines)
#   doc/colour.dvi, doc/colour-black.dvi
#                              a 100-page LaTeX article in colour (coloured
#                              text, colour boxes, page colours, links;
#                              bench/make-colour.py) and its twin drawn in
#                              black, set by latex; Computer Modern from
#                              the PK files below
# Needs tex, mf, gftopk, kpsewhich and python3. Fonts already made are kept;
# delete build/bench/fonts to make them again.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/bench

for tool in tex mf gftopk kpsewhich python3; do
  command -v "$tool" >/dev/null || { echo "make-document: $tool not found (apt-get install texlive-binaries texlive-base python3)" >&2; exit 1; }
done

# Pin the dates TeX and METAFONT write, and never let kpathsea make fonts.
export SOURCE_DATE_EPOCH=0 FORCE_SOURCE_DATE=1 MKTEXTFM=0 MKTEXPK=0 MKTEXMF=0

mkdir -p "$out/doc" "$out/fonts/pk" "$out/fonts/tfm"

# ---------------------------------------------------------------- documents
cd "$out/doc"
python3 "$root/bench/make-tex.py" .
for n in 1 10 100; do
  rm -f "bench-$n.dvi"
  tex -interaction=batchmode "bench-$n.tex" >/dev/null 2>&1 || true
  if [ ! -s "bench-$n.dvi" ] || grep -q '^!' "bench-$n.log"; then
    echo "make-document: tex failed on bench-$n.tex:" >&2
    grep -A4 '^!' "bench-$n.log" >&2 || true
    exit 1
  fi
  grep -o 'Output written on .*' "bench-$n.log"
done

# LaTeX documents: the snippets and the long articles (Latin Modern and
# Times from their outlines, found through TeX Live's own configuration;
# the Computer Modern article from PK files made below, as the plain TeX
# documents are).
if command -v latex >/dev/null && kpsewhich lmodern.sty >/dev/null 2>&1; then
  cd "$out/doc"
  python3 "$root/bench/make-latex.py" .
  for doc in cm-formula lm-formula lm-article cm-long lm-long times-long; do
    rm -f "$doc.dvi"
    latex -interaction=batchmode "$doc.tex" >/dev/null 2>&1 || true
    if [ -s "$doc.dvi" ]; then grep -o 'Output written on .*' "$doc.log"; else echo "make-document: latex failed on $doc.tex" >&2; fi
  done
else
  echo "make-document: no latex or no lmodern package: the Latin Modern documents are left out" >&2
fi

# The colour article and its black twin (xcolor and hyperref, in Computer
# Modern from the PK files made below).
if command -v latex >/dev/null; then
  cd "$out/doc"
  python3 "$root/bench/make-colour.py" .
  for doc in colour colour-black; do
    rm -f "$doc.dvi" "$doc.aux"
    # Twice, so that the references and links name their sections.
    latex -interaction=batchmode "$doc.tex" >/dev/null 2>&1 || true
    latex -interaction=batchmode "$doc.tex" >/dev/null 2>&1 || true
    if [ -s "$doc.dvi" ]; then grep -o 'Output written on .*' "$doc.log"; else echo "make-document: latex failed on $doc.tex" >&2; fi
  done
fi

# ---------------------------------------------------------------- fonts
# Each font of the postamble as "name dpi ratio": the rounded resolution its
# PK file is named by and the magnification METAFONT is given.
fontlist() { python3 "$root/tests/fixtures/dvi-fonts.py" "$@"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pagerast-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
made=0
while read -r name dpi ratio; do
  [ -s "$out/fonts/tfm/$name.tfm" ] || cp "$(kpsewhich "$name.tfm")" "$out/fonts/tfm/$name.tfm"
  [ -s "$out/fonts/pk/$name.${dpi}pk" ] && continue
  rm -f ./*gf ./*.tfm ./*.log
  mf "\\mode=cx; mag=$ratio; nonstopmode; batchmode; input $name" >/dev/null 2>&1 || true
  gf=$(ls ./*gf 2>/dev/null | head -n 1)
  if [ -z "$gf" ]; then
    echo "make-document: mf made no GF file for $name at $dpi dpi" >&2
    cat ./*.log >&2 || true
    exit 1
  fi
  gftopk "$gf" "$out/fonts/pk/$name.${dpi}pk" >/dev/null
  made=$((made + 1))
done < <(fontlist "$out/doc/bench-1.dvi" $([ -s "$out/doc/cm-long.dvi" ] && echo "$out/doc/cm-long.dvi") \
           $([ -s "$out/doc/colour.dvi" ] && echo "$out/doc/colour.dvi"))
echo "fonts: $made made, $(ls "$out/fonts/pk" | wc -l) in $out/fonts/pk"

cat > "$out/fontdesc" <<EOF
# Fonts of the benchmark documents (written by bench/make-document.sh).
font pk * 0 $out/fonts/pk/%f.%dpk
font tfm versatec 0 $out/fonts/tfm/%f.tfm
EOF
echo "font configuration: $out/fontdesc"

# The same document from Computer Modern's outlines: a map naming each
# font's outline, the TFM files beside it.
: > "$out/fonts/outline.map"
while read -r name dpi ratio; do
  grep -q "^$name " "$out/fonts/outline.map" && continue
  outline=$(kpsewhich "$name.pfb") || { echo "make-document: no outline for $name" >&2; exit 1; }
  echo "$name ${name^^} <$outline" >> "$out/fonts/outline.map"
  cp "$out/fonts/tfm/$name.tfm" "$out/fonts/"
done < <(fontlist "$out/doc/bench-1.dvi")
cat > "$out/outline.fontdesc" <<EOF
# The benchmark documents' fonts from their outlines (bench/make-document.sh).
font type1 * 0 $out/fonts/outline.map
EOF
echo "outline font configuration: $out/outline.fontdesc"
