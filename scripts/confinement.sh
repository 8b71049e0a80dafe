# shellcheck shell=bash
# What the scripts do where this kernel cannot confine the TeX engine as the
# library's default requires (no user namespaces in a chroot or a container,
# no Landlock). Sourced by scripts/test, scripts/test-install and
# scripts/render-samples.
#
# The test programs then run the engine on what the kernel gives and the
# tests of what is missing skip themselves with the reason; programs that keep
# the library's default (the examples, qvlabel) stop with its refusal, which
# is noted rather than failed. scripts/test ends with one line naming all of
# it.

# The library's refusals (host/tex/texEngine.cpp), as a program prints them.
QVGRAPHICS_REFUSALS="TeX engine not run: this kernel"

# True when the file holds one of the library's refusals.
qvgraphics_refused() { grep -q "$QVGRAPHICS_REFUSALS" "$1"; }

# Notes something the caller could not check here, and why, for scripts/test's
# last line (QVGRAPHICS_NOT_CHECKED names the file; without it nothing is kept).
qvgraphics_note_not_checked() {
  [ -n "${QVGRAPHICS_NOT_CHECKED:-}" ] && printf '%s\t%s\n' "$1" "$2" >>"$QVGRAPHICS_NOT_CHECKED"
  return 0
}

# Prints "test<TAB>reason" for every test that skipped itself in the ctest log
# given: gtest's reason, or the library's refusal a program printed.
qvgraphics_skipped_tests() {
  awk -v refusal="$QVGRAPHICS_REFUSALS" '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3; reason = "" }
    /: Skipped$/ { getline reason }
    reason == "" && index($0, refusal) {
      reason = substr($0, index($0, refusal) + length("TeX engine not run: "))
      if (index(reason, ")")) reason = substr(reason, 1, index(reason, ")"))
    }
    /^Skip regular expression found in output/ { print name "\t" (reason == "" ? "no reason given" : reason) }
  ' "$1"
}

# One line naming what could not be checked here: the tests skipped in every
# ctest log given (a test that ran in one build was checked), counted by
# reason, and what the notes file holds.
qvgraphics_not_checked_line() {
  local notes=$1
  shift
  local logs=$# all
  all=$(for log in "$@"; do qvgraphics_skipped_tests "$log" | sort -u; done |
    sort | uniq -c | awk -v logs="$logs" '$1 == logs { sub(/^ *[0-9]+ /, ""); print }')
  # Either part may be empty; an empty part is no failure.
  {
    if [ -n "$all" ]; then
      cut -f2 <<<"$all" | sort | uniq -c |
        awk '{ n = $1; sub(/^ *[0-9]+ /, ""); print $0 " (" n (n == 1 ? " test)" : " tests)") }'
    fi
    if [ -s "$notes" ]; then sort -u "$notes" | awk -F'\t' '{print $2 " (" $1 ")"}'; fi
  } | paste -sd ';' | sed 's/;/; /g'
}
