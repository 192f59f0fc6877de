#!/usr/bin/env python3
"""Writes the plain TeX sources of the benchmark document.

    make-tex.py OUTDIR

OUTDIR/body.tex is one chunk of about 25 pages: sections of running text
in roman, bold, italic, slanted and typewriter type, inline and display
mathematics (fractions, radicals, sums, integrals, big delimiters,
matrices, aligned equations), footnotes, lists, ruled tables and rules.
OUTDIR/bench-N.tex inputs the chunk N times for N in 1, 10, 100, so the
three documents differ only in length.

The text comes from a fixed seed: every run writes the same bytes.
"""
import random
import sys

WORDS = """
page band glyph raster font metric device resolution pixel column row
stream record painter reduction grey value block image header comment
channel alpha section theorem lemma proof example remark figure table
measure length width height depth baseline kerning ligature hyphen
paragraph margin gutter leading spacing justification penalty badness
glue stretch shrink box rule leader mark insert footnote float page
document chapter appendix index reference citation bibliography entry
the of and to in is that for with as on by at from this which an be
are or it not have has was were its their there these those such when
where while each every some many more most other same new old first
last next previous long short small large simple complex exact careful
quick slow bright dark heavy light sharp round square narrow wide
""".split()

FONTS = [r"\rm", r"\bf", r"\it", r"\sl", r"\tt"]

VARS = list("abcdefghkmnpqrstuvwxyz")
GREEK = [r"\alpha", r"\beta", r"\gamma", r"\delta", r"\epsilon", r"\zeta",
         r"\eta", r"\theta", r"\lambda", r"\mu", r"\pi", r"\rho", r"\sigma",
         r"\tau", r"\phi", r"\chi", r"\psi", r"\omega", r"\Gamma", r"\Delta",
         r"\Theta", r"\Lambda", r"\Sigma", r"\Phi", r"\Psi", r"\Omega"]
RELS = ["=", r"\le", r"\ge", r"\ne", r"\approx", r"\sim", r"\equiv",
        r"\subset", r"\in", "<", ">"]
OPS = ["+", "-", r"\cdot", r"\times", r"\pm", r"\cup", r"\cap", r"\circ"]


def atom(r):
    base = r.choice(VARS + GREEK)
    k = r.random()
    if k < 0.25:
        return f"{base}_{{{r.choice(VARS)}}}"
    if k < 0.45:
        return f"{base}^{{{r.randint(2, 9)}}}"
    if k < 0.55:
        return f"{base}_{{{r.choice(VARS)}}}^{{{r.choice(VARS)}+1}}"
    if k < 0.65:
        return str(r.randint(1, 999))
    return base


def expr(r, n):
    out = [atom(r)]
    for _ in range(n - 1):
        out += [r.choice(OPS), atom(r)]
    return " ".join(out)


def inline_math(r):
    k = r.random()
    if k < 0.4:
        return f"${expr(r, r.randint(1, 3))} {r.choice(RELS)} {expr(r, r.randint(1, 3))}$"
    if k < 0.6:
        return rf"${{{expr(r, 2)}\over {expr(r, 2)}}}$"
    if k < 0.8:
        return rf"$\sqrt{{{expr(r, 2)}}}$"
    return rf"$\sum_{{{r.choice(VARS)}=1}}^n {atom(r)}$"


def display_math(r):
    v = r.choice(VARS)
    forms = [
        rf"$$\sum_{{{v}=0}}^{{\infty}} {{{expr(r, 2)} \over {expr(r, 3)}}} = "
        rf"\prod_{{{v}=1}}^{{n}} \left( {expr(r, 2)} \right)$$",
        rf"$$\int_0^{{\infty}} {{{expr(r, 2)}\,d{v} \over \sqrt{{{expr(r, 3)}}}}} "
        rf"\le \left[ {expr(r, 3)} \right]^{{1/2}}$$",
        rf"$$\pmatrix{{{atom(r)}&{atom(r)}&{atom(r)}\cr {atom(r)}&{atom(r)}&{atom(r)}\cr"
        rf" {atom(r)}&{atom(r)}&{atom(r)}\cr}} \pmatrix{{{atom(r)}\cr {atom(r)}\cr {atom(r)}\cr}}"
        rf" = \left\{{ {expr(r, 2)} \right\}}$$",
        rf"$$\eqalign{{{expr(r, 2)} &= {expr(r, 4)}\cr &{r.choice(RELS)} {expr(r, 3)}\cr"
        rf" &= {{{expr(r, 2)} \over {expr(r, 2)}}}\cr}}\eqno({r.randint(1, 99)})$$",
        rf"$$\Bigg( \bigcup_{{{v}\in S}} {atom(r)} \Bigg) \cap \bigg\langle {expr(r, 2)}"
        rf" \bigg\rangle \quad\hbox{{for all }} {v} {r.choice(RELS)} {atom(r)}$$",
    ]
    return r.choice(forms)


def words(r, n):
    return " ".join(r.choice(WORDS) for _ in range(n))


def sentence(r):
    parts = [words(r, r.randint(4, 12))]
    k = r.random()
    if k < 0.3:
        parts.append(inline_math(r))
        parts.append(words(r, r.randint(2, 8)))
    elif k < 0.55:
        font = r.choice(FONTS[1:])
        parts.append(f"{{{font} {words(r, r.randint(1, 5))}}}")
        parts.append(words(r, r.randint(2, 8)))
    s = " ".join(parts)
    return s[0].upper() + s[1:] + "."


def paragraph(r):
    text = " ".join(sentence(r) for _ in range(r.randint(3, 9)))
    if r.random() < 0.1:
        text += rf"\footnote{{$^{{{r.randint(1, 9)}}}$}}{{{sentence(r)}}}"
    return text + "\n"


def table(r):
    cols = r.randint(3, 5)
    preamble = r"\vrule\quad#\hfil\quad" + r"&\vrule\quad\hfil#\quad" * (cols - 1) + r"\vrule\cr"
    lines = [r"\centerline{\vbox{\offinterlineskip\halign{\strut" + preamble, r"\noalign{\hrule}"]
    head = [r"{\bf " + r.choice(WORDS) + "}" for _ in range(cols)]
    lines.append("&".join(head) + r"\cr")
    lines.append(r"\noalign{\hrule}")
    for _ in range(r.randint(4, 9)):
        row = [r.choice(WORDS)] + [
            (f"${r.randint(1, 999)}.{r.randint(0, 99):02d}$" if r.random() < 0.5
             else str(r.randint(0, 99999)))
            for _ in range(cols - 1)]
        lines.append("&".join(row) + r"\cr")
    lines.append(r"\noalign{\hrule}}}}")
    return "\n".join(lines) + "\n"


def item_list(r):
    out = []
    for i in range(r.randint(3, 6)):
        out.append(rf"\item{{{i + 1}.}} {sentence(r)} {sentence(r)}")
    return "\n".join(out) + "\n"


def small_print(r):
    return r"{\sevenrm\baselineskip=9pt " + " ".join(sentence(r) for _ in range(6)) + r"\par}" + "\n"


def section(r, number):
    out = [r"\bigskip\goodbreak",
           rf"\centerline{{\titlefont {number}. {words(r, 3).title()}}}",
           r"\medskip\noindent"]
    for _ in range(r.randint(4, 7)):
        k = r.random()
        out.append(paragraph(r))
        if k < 0.35:
            out.append(display_math(r))
        elif k < 0.5:
            out.append(r"\medskip" + table(r) + r"\medskip")
        elif k < 0.6:
            out.append(item_list(r))
        elif k < 0.7:
            out.append(small_print(r))
        elif k < 0.75:
            out.append(r"\smallskip\hrule height 0.8pt\smallskip")
        out.append(r"\par")
    return "\n".join(out) + "\n"


def main():
    outdir = sys.argv[1]
    r = random.Random(20240101)
    with open(f"{outdir}/body.tex", "w") as f:
        f.write("% One chunk of the benchmark document, about 25 pages.\n")
        for n in range(1, 25):
            f.write(section(r, n))
            if n % 8 == 0:
                f.write(r"\proclaim Theorem {0}. {1} {2}\par".format(n, sentence(r), inline_math(r)) + "\n")
                f.write(r"{\it Proof.} " + paragraph(r) + r"\hfill\vrule height 6pt width 5pt depth 0pt\par" + "\n")
    for repeat in (1, 10, 100):
        with open(f"{outdir}/bench-{repeat}.tex", "w") as f:
            f.write("%% The benchmark document: the chunk body.tex set %d times.\n" % repeat)
            f.write(r"\magnification=1000 \hsize=6.5truein \vsize=9truein" + "\n")
            f.write(r"\font\titlefont=cmbx12 \font\sc=cmcsc10 \font\bigrm=cmr10 scaled\magstep1" + "\n")
            f.write(r"\footline={\hss\bigrm\folio\hss}" + "\n")
            f.write(r"\newcount\partno" + "\n")
            f.write(r"\loop\ifnum\partno<%d \advance\partno by 1" % repeat + "\n")
            f.write(r"\centerline{\bigrm Part \number\partno}\smallskip\centerline{\sc A benchmark of our own}"
                    + "\n" + r"\input body" + "\n" + r"\vfill\eject\repeat" + "\n")
            f.write(r"\bye" + "\n")


if __name__ == "__main__":
    main()
