# shellcheck shell=sh
# Whole-process timing for the bench scripts, with nothing but the shell and
# date(1). time_in_turn RUNS 'COMMAND A' 'COMMAND B' runs each command once
# untimed, then A and B in turn RUNS times (so both see the same drift of a
# shared machine), and prints each one's median wall time and the median of
# the ratios A/B pair by pair. Commands are shell text, their output dropped.

# The median of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Wall seconds of one run of the shell text $1.
wall_seconds() {
  start=$(date +%s%N)
  sh -c "$1" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

time_in_turn() {
  runs=$1 a=$2 b=$3
  sh -c "$a" >/dev/null 2>&1 || true
  sh -c "$b" >/dev/null 2>&1 || true
  : >"${TMPDIR:-/tmp}/wp.$$.a"
  : >"${TMPDIR:-/tmp}/wp.$$.b"
  : >"${TMPDIR:-/tmp}/wp.$$.r"
  n=0
  while [ "$n" -lt "$runs" ]; do
    ta=$(wall_seconds "$a")
    tb=$(wall_seconds "$b")
    echo "$ta" >>"${TMPDIR:-/tmp}/wp.$$.a"
    echo "$tb" >>"${TMPDIR:-/tmp}/wp.$$.b"
    awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f\n", a / b }' >>"${TMPDIR:-/tmp}/wp.$$.r"
    n=$((n + 1))
  done
  printf "  A median %s s: %s\n" "$(median <"${TMPDIR:-/tmp}/wp.$$.a")" "$a"
  printf "  B median %s s: %s\n" "$(median <"${TMPDIR:-/tmp}/wp.$$.b")" "$b"
  echo "  A/B median $(median <"${TMPDIR:-/tmp}/wp.$$.r") over $runs pairs"
  rm -f "${TMPDIR:-/tmp}/wp.$$.a" "${TMPDIR:-/tmp}/wp.$$.b" "${TMPDIR:-/tmp}/wp.$$.r"
}
