#!/bin/sh
# Times qvlabel's batch mode against one process per label, as whole
# processes (three runs of each, in turn; medians): 1,000 varied markup labels,
# then 100 distinct LaTeX formulas. Usage: bench/cliBatch.sh BUILD_DIR [WORK_DIR]
set -eu
# shellcheck source=bench/wholeProcess.sh
. "$(dirname "$0")/wholeProcess.sh"
build=$(cd "${1:?usage: cliBatch.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$(mktemp -d)}
qvlabel=$build/tools/qvlabel
mkdir -p "$work/out"

# Markup labels: fonts, sizes, styles, alignments, angles and markup varied
# together, so that no two lines are alike.
i=0
: >"$work/markup.batch"
: >"$work/markup.sh"
while [ $i -lt 1000 ]; do
  case $((i % 5)) in
    0) font=Helvetica ;;
    1) font=Times ;;
    2) font=Courier ;;
    3) font="'DejaVu Sans'" ;;
    4) font="'DejaVu Serif'" ;;
  esac
  size=$((8 + i % 17))
  angle=$(((i * 37) % 360))
  case $((i % 6)) in
    0) text="x^{$i} + \\alpha_{$((i % 7))}" ;;
    1) text="\\bf Label $i \\it italic" ;;
    2) text="T = $i \\pm \\sigma^2" ;;
    3) text="\\color{red}{$i} \\beta\\gamma" ;;
    4) text="e^{i\\pi} + $i \\leq \\infty" ;;
    5) text="Line $i\\newline second \\Omega" ;;
  esac
  opts="--font $font --size $size --angle $angle --dpi $((72 + i % 4 * 48))"
  printf "%s\n" "-o $i.png $opts '$text'" >>"$work/markup.batch"
  printf "%s\n" "'$qvlabel' -o '$work/out/$i.png' $opts '$text'" >>"$work/markup.sh"
  i=$((i + 1))
done

# LaTeX formulas, each one different.
i=0
: >"$work/latex.batch"
: >"$work/latex.sh"
while [ $i -lt 100 ]; do
  case $((i % 4)) in
    0) text="\$\\frac{a_{$i}}{b+$i}\$" ;;
    1) text="\$\\sum_{k=1}^{$i} k^2\$" ;;
    2) text="\$\\int_0^{$i} x\\,dx = \\sqrt{$i}\$" ;;
    3) text="\$x^{$i} + \\alpha_{$i}\$" ;;
  esac
  printf "%s\n" "-o $i.png --latex '$text'" >>"$work/latex.batch"
  printf "%s\n" "'$qvlabel' -o '$work/out/$i.png' --latex '$text'" >>"$work/latex.sh"
  i=$((i + 1))
done

# Each batch line names its picture inside the output folder; the single
# runs write the same pictures by full path.
for set in ${QVLABEL_BENCH_SETS:-markup latex}; do
  echo "$set:"
  time_in_turn 3 "'$qvlabel' --batch '$work/$set.batch' --output-dir '$work/out'" "sh '$work/$set.sh'"
done
