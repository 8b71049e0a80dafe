#!/bin/sh
# The LaTeX renderer soaked as a service: THREADS threads (32) typesetting new
# formulas for SECONDS (60), once as root and once as an unprivileged user
# (nobody) against the same root-owned TeX tree, each with a scratch
# directory of its own. Watched from outside every 0.1 s: run directories in
# the scratch directory, bytes it holds, zombie children and open
# descriptors of the process; the peaks are reported with the driver's
# formulas per second. Run as root (the second run needs to become nobody);
# as another user, only that user's run is made.
#
#   bench/soak.sh BUILD_DIR [SECONDS] [THREADS]
set -eu
build=$(cd "${1:?usage: soak.sh BUILD_DIR [SECONDS] [THREADS]}" && pwd)
seconds=${2:-60}
threads=${3:-32}
driver=$build/bench/qvgraphics_soak
[ -x "$driver" ] || cmake --build "$build" --target qvgraphics_soak >/dev/null
work=$(mktemp -d /tmp/qvsoak.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

# soak USER: one run as USER; prints its line of the table.
soak() {
  user=$1
  scratch=$work/$user
  mkdir "$scratch"
  if [ "$user" = root ]; then
    run=
  else
    chown "$user" "$scratch"
    run="setpriv --reuid=$user --regid=nogroup --clear-groups"
  fi
  $run "$driver" "$threads" "$seconds" "$scratch" >"$work/$user.out" 2>"$work/$user.err" &
  pid=$!
  dirs=0 bytes=0 zombies=0 fds=0
  while kill -0 "$pid" 2>/dev/null; do
    n=$(find "$scratch" -mindepth 1 -maxdepth 1 -name 'qvtexrun-*' 2>/dev/null | wc -l)
    [ "$n" -gt "$dirs" ] && dirs=$n
    n=$(du -sb "$scratch" 2>/dev/null | cut -f1)
    [ "${n:-0}" -gt "$bytes" ] && bytes=$n
    n=$(pgrep -P "$pid" -r Z 2>/dev/null | wc -l)
    [ "$n" -gt "$zombies" ] && zombies=$n
    n=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    [ "$n" -gt "$fds" ] && fds=$n
    sleep 0.1
  done
  status=0
  wait "$pid" || status=$?
  printf '%-8s %-70s peak: run dirs %d, scratch bytes %d, zombies %d, descriptors %d (exit %d)\n' \
    "$user" "$(cat "$work/$user.out")" "$dirs" "$bytes" "$zombies" "$fds" "$status"
  [ -s "$work/$user.err" ] && sed 's/^/    /' "$work/$user.err" | head -5
  return 0
}

echo "TeX tree: $(stat -c '%U' "$build/share/qvgraphics/sys/tex/format/smallendian"), $threads threads, $seconds s each"
soak "$(id -un)"
[ "$(id -u)" = 0 ] && soak nobody
