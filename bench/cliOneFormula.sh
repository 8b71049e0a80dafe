#!/bin/sh
# Times qvlabel rendering one LaTeX formula to PNG, as a whole process, against
# the bare pdfTeX command typesetting the same document over the same tree
# (plain latex format, no sandbox, nothing drawn). Usage:
# bench/cliOneFormula.sh BUILD_DIR [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/wholeProcess.sh
. "$here/wholeProcess.sh"
build=$(cd "${1:?usage: cliOneFormula.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-10}
tree=$build/share/qvgraphics/sys/tex
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

formula='$\frac{a}{b}$'
# The document the renderer writes around the formula, without the first
# line's format name, which the bare command line gives instead.
printf '%s\n' "\\nofiles \\documentclass{qvarticle} \\begin{document}\\setbox0=\\hbox{\\strut $formula}\\topskip 0pt \\copy0\\special{bounds: \\the\\wd0 \\the\\ht0 \\the\\dp0} \\end{document}" >"$work/formula.tex"
grep -v '^%' "$here/../host/tex/texTree/capacity.cnf" >"$work/texmf.cnf"
printf 'TEXINPUTS = %s//\nTFMFONTS = %s//\nTEXFORMATS = %s//\n' "$tree" "$tree" "$tree" >>"$work/texmf.cnf"

time_in_turn "$runs" \
  "'$build/tools/qvlabel' --latex -o '$work/x.png' '$formula'" \
  "cd '$work' && TEXMFCNF='$work' pdftex -fmt=latex -interaction=batchmode -halt-on-error -output-format=dvi '$work/formula.tex'"
# Both must have made their output, or the figures mean nothing.
test -s "$work/x.png" || { echo "cliOneFormula.sh: qvlabel wrote no picture" >&2; exit 1; }
test -s "$work/formula.dvi" || { echo "cliOneFormula.sh: pdfTeX wrote no DVI" >&2; exit 1; }
