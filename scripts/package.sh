#!/usr/bin/env bash
# Builds the release packages into dist/:
#   dist/tindral_1.4.0_amd64.deb             for Debian and Ubuntu: installs under /usr
#   dist/Tindral-1.4.0-linux-x86_64.tar.gz   the same files in one folder, with INSTALL.txt
# The build runs in build-package/, made afresh each time, without tests and benchmarks.
# With --build-dir DIR it packages that existing Release build instead (the test suite does this
# with build/).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-package
fresh=1
if [[ "${1:-}" == "--build-dir" ]]; then
    build=${2:?--build-dir needs a folder}
    fresh=0
fi

scripts/install-deps.sh
if [[ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]]; then
    echo "Note: the work tree has uncommitted changes; they go into the packages."
fi

if ((fresh)); then
    rm -rf "$build"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTINDRAL_BUILD_TESTS=OFF -DTINDRAL_BUILD_BENCH=OFF
fi
cmake --build "$build" --parallel "$(nproc)" --target Tindral_VST3 Tindral_LV2 Tindral_Standalone tindral-render tindral_package_files

mkdir -p dist
staging="$PWD/dist/cpack"
rm -rf "$staging"
cpack --config "$build/CPackConfig.cmake" -B "$staging"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="dist/tindral_${version}_amd64.deb"
tarball="dist/Tindral-${version}-linux-x86_64.tar.gz"
mv "$staging/$(basename "$deb")" "$deb"
mv "$staging/$(basename "$tarball")" "$tarball"
rm -rf "$staging"
echo "Packages:"
ls -l "$deb" "$tarball"
