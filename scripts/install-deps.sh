#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the sanitizer and fuzz builds (clang with its
# runtimes, llvm-symbolizer for readable reports), the benchmarks, the packages (a JACK server for
# the standalone app's test, PipeWire with its JACK library, WirePlumber and D-Bus for its test on
# PipeWire, xdotool for its CPU measurement; help2man, dpkg-dev and lintian for the
# .deb) and the Windows build (MinGW-w64, dpkg-dev to unpack Debian's codec sources, NSIS for its
# installer, Wine, and Python with PIL for its checks) need. Safe to run again: it only calls apt when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    lilv-utils xvfb xauth
    x11-utils libelf1 liblilv-0-0 lv2-dev
    clang libclang-rt-14-dev llvm
    jackd2 help2man dpkg-dev lintian man-db xdotool
    # (never pipewire-alsa: it makes PipeWire ALSA's default device for the whole machine)
    pipewire pipewire-bin pipewire-jack wireplumber dbus-daemon
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev xz-utils nsis
    wine wine64 python3 python3-pil
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then
    sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
