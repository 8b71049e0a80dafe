# shellcheck shell=bash
# Debian packages the build, the tests, the tools and the benchmarks need.
# Sourced by the set-up scripts; installs what is missing when run as root.
QVGRAPHICS_PACKAGES="cmake ninja-build g++ pkg-config clang-format shellcheck
  libboost-thread-dev libboost-system-dev libboost-exception-dev libboost-serialization-dev
  libboost-program-options-dev nlohmann-json3-dev
  libicu-dev libgtest-dev libgmock-dev libbenchmark-dev libseccomp-dev
  texlive-binaries texlive-base texlive-latex-base cm-super-minimal
  texlive-science texlive-latex-extra texlive-fonts-recommended tex-gyre
  libcairo2-dev libfreetype-dev libfontconfig1-dev libharfbuzz-dev libkpathsea-dev zlib1g-dev libpng-dev fonts-urw-base35
  librsvg2-bin poppler-utils ghostscript
  fonts-dejavu-core fonts-dejavu-extra"

# The sanitizer and fuzz builds of scripts/test-sanitizers: clang, libFuzzer,
# and llvm-symbolizer for readable reports (llvm-14 installs it only as
# llvm-symbolizer-14; llvm adds the name the sanitizer runtimes look for).
QVGRAPHICS_PACKAGES="$QVGRAPHICS_PACKAGES clang libclang-rt-14-dev llvm-14 llvm"
# The install check parses the installed headers with libclang (python3),
# reads ELF headers (readelf) and the manual page (man -l); CPack's Debian
# packages take their dependencies from dpkg-shlibdeps and need `file`. The
# format and layer checks list the tree with git.
QVGRAPHICS_PACKAGES="$QVGRAPHICS_PACKAGES python3 python3-clang-14 binutils dpkg-dev file man-db git"

# Installs the packages of QVGRAPHICS_PACKAGES that are missing (a script
# that needs more appends them first).
qvgraphics_install_deps() {
  local missing=() p
  for p in $QVGRAPHICS_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} = 0 ] && return 0
  if [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || true
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
}

qvgraphics_configure_and_build() {
  local build_dir=$1; shift
  cmake -S "$QVGRAPHICS_ROOT" -B "$build_dir" -G Ninja "$@"
  cmake --build "$build_dir" --parallel "$(nproc)"
}
