#!/usr/bin/env python3
"""Writes the colour documents of the benchmark into a folder: colour.tex,
a 100-page LaTeX article in Computer Modern with coloured text (the
colour package's models and dvips's names), colour boxes with white and
black text on them, framed boxes, pages with a background colour and
hyperref's coloured links; and colour-black.tex, its twin with the very
same body and every colour command drawing in black on white, so that the
two show what colour costs. The text is made of common words drawn in a
fixed order, so that every run writes the same files."""
import random
import sys

WORDS = ("the of and to in is that for it as with was on be by at this from are or an which have not but "
         "all were when we there can been has more if will one so what their its only into other than then "
         "these some would also after first new most time two any may very our such").split()

PAGES = 100

# The body uses these commands alone; each document's preamble says what
# they draw.
COLOUR_PREAMBLE = [
    r"\usepackage[dvipsnames]{xcolor}",
    r"\usepackage[hypertex,colorlinks,linkcolor=blue,urlcolor=ForestGreen]{hyperref}",
    # The other models, named: cmyk, gray, HTML and rgb.
    r"\definecolor{Ink}{cmyk}{0,0.8,0.6,0.1}",
    r"\definecolor{Slate}{gray}{0.45}",
    r"\definecolor{Plot}{HTML}{1F77B4}",
    r"\definecolor{Peach}{rgb}{1,0.9,0.8}",
    r"\newcommand\tc[2]{\textcolor{#1}{#2}}",           # coloured text
    r"\newcommand\cb[2]{\colorbox{#1}{#2}}",            # a colour box, black text
    r"\newcommand\wb[2]{\colorbox{#1}{\color{white}#2}}",  # a colour box, white text
    r"\newcommand\fb[3]{\fcolorbox{#1}{#2}{#3}}",       # a framed colour box
    r"\newcommand\pc[1]{\pagecolor{#1}}",               # the pages' background from here
]
BLACK_PREAMBLE = [
    r"\usepackage[hypertex]{hyperref}",
    r"\newcommand\tc[2]{#2}",
    r"\newcommand\cb[2]{\mbox{\kern3pt#2\kern3pt}}",
    r"\newcommand\wb[2]{\mbox{\kern3pt#2\kern3pt}}",
    r"\newcommand\fb[3]{\fbox{#3}}",
    r"\newcommand\pc[1]{}",
]


def body():
    pick = random.Random(3)

    def words(n):
        return " ".join(pick.choice(WORDS) for _ in range(n))

    def paragraph(n):
        text = words(n)
        return text[0].upper() + text[1:] + "."

    inks = ["red", "blue", "ForestGreen", "Maroon", "RoyalPurple", "BurntOrange", "rgb:red,1;blue,2",
            "cyan!60!black", "Ink", "Slate", "Plot"]
    boxes = ["Yellow", "yellow!30", "SkyBlue", "GreenYellow", "Peach"]
    darks = ["blue", "Maroon", "black!70", "ForestGreen", "RoyalBlue"]
    backgrounds = ["yellow!15", "white", "SkyBlue!20", "white", "white"]

    pieces = []
    for section in range(8):
        pieces.append(rf"\pc{{{backgrounds[section % len(backgrounds)]}}}")
        pieces.append(rf"\section{{{paragraph(4)[:-1]}}}\label{{s{section}}}")
        for k in range(4):
            ink = inks[(section * 4 + k) % len(inks)]
            ws = paragraph(70).split(" ")
            ws.insert(10, rf"\tc{{{ink}}}{{{words(6)}}}")
            ws.insert(30, rf"\cb{{{boxes[(section + k) % len(boxes)]}}}{{{words(2)}}}")
            ws.insert(45, rf"\wb{{{darks[(section + k) % len(darks)]}}}{{{words(3)}}}")
            ws.insert(55, rf"see section~\ref{{s{max(section - 1, 0)}}} and \href{{http://example.org/{section}}}{{the "
                      rf"notes}}")
            pieces.append(" ".join(ws))
        pieces.append(rf"\tc{{{inks[section % 6]}}}{{{paragraph(40)}}}")
        pieces.append(rf"\[ \tc{{blue}}{{\int_0^1 \frac{{\alpha^2}}{{\beta+\gamma}}\,d\alpha}} \le "
                      rf"\tc{{red}}{{\prod_{{k=1}}^{{n}} \Gamma(k)}} \]")
        pieces.append(rf"\fb{{red}}{{yellow!30}}{{{words(5)}}} {paragraph(50)} "
                      rf"\wb{{blue}}{{\textbf{{{words(2)}}}}}")
        pieces.append(r"\begin{itemize} \item " + rf"\tc{{ForestGreen}}{{{paragraph(12)}}}" + r" \item " +
                      paragraph(15) + r" \end{itemize}")
    return pieces


def document(preamble, pieces):
    lines = [r"\documentclass{article}", *preamble, r"\newcount\piece"]
    for i, piece in enumerate(pieces):
        lines.append(rf"\expandafter\def\csname piece{i}\endcsname{{{piece}\par}}")
    lines += [r"\begin{document}",
              r"\loop \csname piece\the\piece\endcsname \advance\piece 1",
              rf"\ifnum\piece={len(pieces)} \piece=0 \fi",
              rf"\ifnum\value{{page}}<{PAGES} \repeat",
              r"\end{document}"]
    return "\n".join(lines) + "\n"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    pieces = body()
    with open(f"{folder}/colour.tex", "w") as f:
        f.write(document(COLOUR_PREAMBLE, pieces))
    with open(f"{folder}/colour-black.tex", "w") as f:
        f.write(document(BLACK_PREAMBLE, pieces))


if __name__ == "__main__":
    main()
