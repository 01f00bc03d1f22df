#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing (Debian packages).
set -euo pipefail
need=()
have() { command -v "$1" >/dev/null 2>&1; }
have powerpc64-linux-gnu-g++ || need+=(g++-powerpc64-linux-gnu)
have powerpc64-linux-gnu-gcc || need+=(gcc-powerpc64-linux-gnu)
have powerpc64-linux-gnu-as || need+=(binutils-powerpc64-linux-gnu)
have qemu-ppc64 || need+=(qemu-user)
have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
have jasmin || need+=(jasmin-sable)
have python3 || need+=(python3)
have gcc || need+=(gcc)
have g++ || need+=(g++)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
if ! have javac || ! have java; then need+=(openjdk-17-jdk-headless); fi
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >&2
fi
