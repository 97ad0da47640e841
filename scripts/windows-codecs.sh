#!/usr/bin/env bash
# Builds the codecs Debian's JUCE leaves to the system (libpng, libjpeg-turbo, FLAC, Ogg and Vorbis)
# as static libraries for 64-bit Windows, from Debian's own source packages, into a prefix:
#   scripts/windows-codecs.sh PREFIX
# zlib comes from Debian's libz-mingw-w64-dev. The sources are fetched with a private apt setup
# under PREFIX/../ (its own deb-src list, package lists and cache), so the machine's apt
# configuration is untouched. It runs once: a finished prefix is marked and kept.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$(realpath -m "$1")
stamp="$prefix/.complete"
[[ -f "$stamp" ]] && exit 0

root=$(dirname "$prefix")
toolchain="$PWD/cmake/toolchains/windows-x64-mingw.cmake"
apt_dir="$root/apt"
src_dir="$root/src"
work_dir="$root/work"
jobs=$(nproc)
rm -rf "$prefix" "$work_dir"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src_dir" "$work_dir"

# The same archive as the machine's own packages, sources only.
mirror=http://deb.debian.org/debian
if grep -hs '^URIs:.*debian$' /etc/apt/sources.list.d/*.sources >/dev/null; then
    mirror=$(grep -hs '^URIs:.*debian$' /etc/apt/sources.list.d/*.sources | head -n 1 | awk '{print $2}')
fi
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" > "$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
[[ $(id -u) -eq 0 ]] && apt_options+=(-o APT::Sandbox::User=root)

packages=(libogg libvorbis flac libpng1.6 libjpeg-turbo)
if ! compgen -G "$src_dir/libjpeg-turbo-*/CMakeLists.txt" >/dev/null; then
    apt-get -qq "${apt_options[@]}" update
    (cd "$src_dir" && apt-get -qq "${apt_options[@]}" source "${packages[@]}")
fi

source_of() {
    local found
    found=$(find "$src_dir" -maxdepth 1 -type d -name "$1-[0-9]*" | sort | tail -n 1)
    [[ -n "$found" ]] || { echo "No source of $1 in $src_dir" >&2; exit 1; }
    echo "$found"
}

# Builds one library with CMake and installs it into the prefix.
build() {
    local name=$1
    shift
    echo "== $name (static, for Windows)"
    cmake -S "$(source_of "$name")" -B "$work_dir/$name" -G Ninja -Wno-dev --no-warn-unused-cli \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTINDRAL_WIN_DEPS="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$work_dir/$name.log"
    cmake --build "$work_dir/$name" --parallel "$jobs" >>"$work_dir/$name.log"
    cmake --install "$work_dir/$name" >>"$work_dir/$name.log"
}

build libogg -DINSTALL_DOCS=OFF
build libvorbis
build flac -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
    -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
# No SIMD: it would need nasm, and decoding the logo once is not worth it.
build libjpeg-turbo -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF

# JUCE's JPEG loader reads libjpeg's internal header too, and includes jpeglib.h inside a namespace
# of its own after windows.h: libjpeg's Windows configuration would then leave `boolean` (the same
# unsigned char as Windows' own) undefined in that namespace, so it is always defined there.
cp "$(source_of libjpeg-turbo)/jpegint.h" "$prefix/include/"
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* boolean is always defined here, as in rpcndr.h */|' "$prefix/include/jconfig.h"

touch "$stamp"
echo "Codecs for Windows are in $prefix"
