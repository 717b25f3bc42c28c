#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  cmake make g++ clang libclang-rt-14-dev libgtest-dev googletest libbenchmark-dev \
  g++-mingw-w64-x86-64 wine wine64 locales ca-certificates procps
# The end-to-end test in Double Commander: the file manager, a virtual X server, key presses
# and screenshots (with recommends, as tested).
apt-get install -y doublecmd-gtk xvfb xdotool imagemagick
# The release packages: dpkg-shlibdeps and file find the Debian package's dependencies;
# unzip and python3 check the packages.
apt-get install -y --no-install-recommends dpkg-dev file unzip python3
# wcxhost's tests against Double Commander's bundled packer plugins, and the tools that make
# and read the same archives (zip, deb through dpkg-deb and ar, rpm, cpio).
apt-get install -y --no-install-recommends doublecmd-plugins rpm rpm2cpio cpio zip unzip python3 binutils
# The Windows tests also run under code page 1251, which wine takes from a Russian locale.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU.utf8$'; then
  sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen
fi
