#!/usr/bin/env python3
"""Writes the short LaTeX documents of the benchmark into a folder:
cm-formula.tex, one displayed formula in Computer Modern, lm-formula.tex,
the same formula in Latin Modern, and lm-article.tex, a two-page article
with a section, text in four faces and mathematics, in Latin Modern. The text is made of common words drawn in a fixed order, so that
every run writes the same files."""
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


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    with open(f"{folder}/cm-formula.tex", "w") as f:
        f.write(CM_FORMULA)
    with open(f"{folder}/lm-formula.tex", "w") as f:
        f.write(FORMULA)
    with open(f"{folder}/lm-article.tex", "w") as f:
        f.write(article())


if __name__ == "__main__":
    main()
