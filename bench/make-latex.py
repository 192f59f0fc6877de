#!/usr/bin/env python3
"""Writes the LaTeX documents of the benchmark into a folder:
cm-formula.tex, one displayed formula in Computer Modern, lm-formula.tex,
the same formula in Latin Modern, and lm-article.tex, a two-page article
with a section, text in four faces and mathematics, in Latin Modern; and
the long articles cm-long.tex, lm-long.tex and times-long.tex, 300 pages
each of sections, paragraphs and mathematics in Computer Modern, Latin
Modern and Times, the same text in all three. The text is made of common
words drawn in a fixed order, so that every run writes the same files."""
import random
import sys

WORDS = ("the of and to in is that for it as with was on be by at this from are or an which have not but "
         "all were when we there can been has more if will one so what their its only into other than then "
         "these some would also after first new most time two any may very our such").split()

FORMULA = r"""\documentclass{article}
\usepackage{lmodern}
\pagestyle{empty}
\begin{document}
$$\int_0^\infty e^{-x^2}\,dx = \frac{\sqrt{\pi}}{2}$$
\end{document}
"""


CM_FORMULA = FORMULA.replace("\\usepackage{lmodern}\n", "")


def article():
    pick = random.Random(1)

    def paragraph(words):
        text = " ".join(pick.choice(WORDS) for _ in range(words))
        return text[0].upper() + text[1:] + ".\n"

    lines = [r"\documentclass{article}", r"\usepackage[T1]{fontenc}", r"\usepackage{lmodern}",
             r"\begin{document}", r"\section{Introduction}"]
    lines += [paragraph(120) for _ in range(5)]
    lines.append(r"\subsection{Formulas} Let $f(x)=\sum_{n=0}^\infty a_n x^n$ and \textbf{bold}, "
                 r"\textit{italic}, \texttt{typewriter}, \textsc{Small Caps}.")
    lines.append(r"\[ \int_0^1 \frac{\alpha^2}{\beta+\gamma}\,d\alpha \le \prod_{k} \Gamma(k) \]")
    lines += [paragraph(120) for _ in range(6)]
    lines.append(r"\end{document}")
    return "\n".join(lines) + "\n"


LONG_PAGES = 300
LONG_PREAMBLES = {
    "cm-long": [],
    "lm-long": [r"\usepackage[T1]{fontenc}", r"\usepackage{lmodern}"],
    "times-long": [r"\usepackage[T1]{fontenc}", r"\usepackage{mathptmx}"],
}


def long_article(preamble):
    """A LaTeX article of LONG_PAGES pages: a cycle of sections, each of
    paragraphs with inline mathematics, a displayed formula and a list,
    set over and over until the page counter reaches LONG_PAGES; each
    piece is short, so the document ends on that page."""
    pick = random.Random(2)

    def paragraph(words):
        text = " ".join(pick.choice(WORDS) for _ in range(words))
        return text[0].upper() + text[1:] + "."

    maths = [r"$f(x)=\sum_{n=0}^\infty a_n x^n$", r"$\alpha_k^2+\beta_k^2\le\gamma$",
             r"$\int_a^b g(t)\,dt$", r"$\lim_{n\to\infty} (1+1/n)^n = e$", r"$x\in\mathbf{R}^n$"]
    displays = [r"\[ \int_0^1 \frac{\alpha^2}{\beta+\gamma}\,d\alpha \le \prod_{k=1}^{n} \Gamma(k) \]",
                r"\begin{equation} \sum_{i=1}^{n} {n \choose i} x^i y^{n-i} = (x+y)^n - y^n \end{equation}",
                r"\[ \left\| \sqrt{\frac{a}{b}} \right\| \ne \sup_{\epsilon>0} \{ \epsilon^{-1} h(\epsilon) \} \]"]
    pieces = []
    for section in range(6):
        pieces.append(rf"\section{{{paragraph(4)[:-1]}}}")
        for k in range(4):
            words = paragraph(60).split(" ")
            words.insert(30, maths[(section + k) % len(maths)])
            pieces.append(" ".join(words))
        pieces.append(rf"\subsection{{{paragraph(3)[:-1]}}} \textbf{{{paragraph(3)}}} \textit{{{paragraph(6)}}} "
                      rf"\texttt{{{paragraph(3)}}} {paragraph(40)}")
        pieces.append(displays[section % len(displays)])
        pieces.append(paragraph(80))
        pieces.append(r"\begin{itemize} \item " + paragraph(12) + r" \item " + paragraph(15) + r" \end{itemize}")
        pieces.append(paragraph(50))
    lines = [r"\documentclass{article}", *preamble, r"\newcount\piece"]
    for i, piece in enumerate(pieces):
        lines.append(rf"\expandafter\def\csname piece{i}\endcsname{{{piece}\par}}")
    lines += [r"\begin{document}",
              # One piece after another, round the cycle, while the page
              # counter is below the last page.
              r"\loop \csname piece\the\piece\endcsname \advance\piece 1",
              rf"\ifnum\piece={len(pieces)} \piece=0 \fi",
              rf"\ifnum\value{{page}}<{LONG_PAGES} \repeat",
              r"\end{document}"]
    return "\n".join(lines) + "\n"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    with open(f"{folder}/cm-formula.tex", "w") as f:
        f.write(CM_FORMULA)
    with open(f"{folder}/lm-formula.tex", "w") as f:
        f.write(FORMULA)
    with open(f"{folder}/lm-article.tex", "w") as f:
        f.write(article())
    for name, preamble in LONG_PREAMBLES.items():
        with open(f"{folder}/{name}.tex", "w") as f:
            f.write(long_article(preamble))


if __name__ == "__main__":
    main()
