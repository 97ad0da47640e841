#!/usr/bin/env bash
# Cross-builds Tindral for 64-bit Windows with MinGW-w64 into build-win/: the VST3 bundle, the
# standalone app and the renderer, packed with INSTALL.txt, LICENSE.txt and NOTICE.txt into
# dist/Tindral-VERSION-windows-x64.zip, and the installer dist/Tindral-VERSION-windows-x64-setup.exe
# (NSIS, packaging/windows/tindral.nsi).
# Extra arguments name more targets to build (scripts/test-windows.sh asks for the test suites):
#   scripts/build-windows.sh [TARGET...]
# The codecs JUCE needs are built once from Debian's sources and kept in build-win/deps/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/windows-codecs.sh build-win/deps/prefix

build=build-win/build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/windows-x64-mingw.cmake" \
    -DTINDRAL_WIN_DEPS="$PWD/build-win/deps/prefix" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target Tindral_VST3 Tindral_Standalone tindral-render "$@"

version=$(sed -n 's/^project(Tindral VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="Tindral-$version-windows-x64"
artefacts="$build/plugin/Tindral_artefacts/Release"
stage="build-win/dist/$name"
rm -rf "$stage"
mkdir -p "$stage" dist
cp -R "$artefacts/VST3/Tindral.vst3" "$stage/"
cp "$artefacts/Standalone/Tindral.exe" "$build/tools/tindral-render.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/Tindral.vst3/Contents/x86_64-win/Tindral.vst3" "$stage/Tindral.exe" "$stage/tindral-render.exe"

# Windows' own line endings, so that Notepad shows the lines.
sed "s/@VERSION@/$version/g; s/\$/\r/" scripts/windows-install.txt > "$stage/INSTALL.txt"
sed 's/$/\r/' LICENSE > "$stage/LICENSE.txt"
sed 's/$/\r/' NOTICE.txt > "$stage/NOTICE.txt"

rm -f "dist/$name.zip"
(cd build-win/dist && cmake -E tar cf "$OLDPWD/dist/$name.zip" --format=zip "$name")
echo "Packed dist/$name.zip"

# The installer, from the same files: its licence page shows the notice, then the licence; its
# icon is the app's.
installer=build-win/installer
rm -rf "$installer"
mkdir -p "$installer"
cat "$stage/NOTICE.txt" <(printf '\r\n\r\n') "$stage/LICENSE.txt" > "$installer/licence.txt"
/usr/bin/python3 -c 'import sys; from PIL import Image
Image.open(sys.argv[1]).save(sys.argv[2], sizes=[(16, 16), (32, 32), (48, 48), (256, 256)])' \
    packaging/icons/tindral-256.png "$installer/tindral.ico"
makensis -V2 -NOCD -DVERSION="$version" -DSTAGE="$stage" -DLICENCE="$installer/licence.txt" \
    -DICON="$installer/tindral.ico" -DOUTFILE="dist/$name-setup.exe" packaging/windows/tindral.nsi
echo "Made dist/$name-setup.exe"
