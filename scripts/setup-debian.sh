#!/usr/bin/env bash
# Installs what a command needs on a fresh Debian machine (run as root):
#   setup-debian.sh demo   the compiler, CMake and GoogleTest (the Linux preset's configure
#                          step looks for it): enough for scripts/demo.sh
#   setup-debian.sh all    (the default) the whole set for scripts/test-all.sh: the Windows
#                          cross build and wine, clang for the fuzzers, Double Commander and
#                          its test tools, the package tools
set -euo pipefail
set_name=${1:-all}
case "$set_name" in
  demo | all) ;;
  *) echo "usage: setup-debian.sh [demo|all]" >&2; exit 2 ;;
esac
export DEBIAN_FRONTEND=noninteractive
apt-get update

# --- demo: build the Linux plugin and wcxhost
apt-get install -y --no-install-recommends cmake make g++ libgtest-dev
if [ "$set_name" = demo ]; then exit 0; fi

# --- all: every build and test
apt-get install -y --no-install-recommends \
  clang clang-format libclang-rt-14-dev googletest libbenchmark-dev \
  g++-mingw-w64-x86-64 wine wine64 locales ca-certificates procps
# The Linux arm64 build, its tests under qemu-user, and its package's round trip.
apt-get install -y --no-install-recommends g++-aarch64-linux-gnu qemu-user
# The end-to-end test in Double Commander: the file manager, a virtual X server, key presses
# and screenshots (with recommends, as tested).
apt-get install -y doublecmd-gtk xvfb xdotool imagemagick
# The release packages: dpkg-shlibdeps finds the Debian package's dependencies; groff renders
# wcxhost's manual for the Windows package; lintian, unzip, python3 and man check the packages.
apt-get install -y --no-install-recommends dpkg-dev file groff-base lintian unzip python3 man-db
# wcxhost's tests against Double Commander's bundled packer plugins, and the tools that make
# and read the same archives (zip, deb through dpkg-deb and ar, rpm, cpio).
apt-get install -y --no-install-recommends doublecmd-plugins rpm rpm2cpio cpio zip binutils
# The Windows tests also run under code page 1251, which wine takes from a Russian locale.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU.utf8$'; then
  sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen
fi
