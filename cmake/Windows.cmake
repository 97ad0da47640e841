# What differs in a build for 64-bit Windows (cmake/toolchains/windows-x64-mingw.cmake).

# VST3 and the standalone app; LV2 hosts on Windows are rare and it is not shipped there.
set(TINDRAL_FORMATS VST3 Standalone)

# The codecs are static libraries: FLAC's headers must not ask for its DLL, and the archives are
# searched as a group, since pkg-config lists vorbis before vorbisfile and vorbisenc, which need it.
target_compile_definitions(PkgConfig::TINDRAL_CODECS INTERFACE FLAC__NO_DLL)
set_property(TARGET PkgConfig::TINDRAL_CODECS PROPERTY INTERFACE_LINK_LIBRARIES
    "-Wl,--start-group" ${TINDRAL_CODECS_LINK_LIBRARIES} "-Wl,--end-group")

# No benchmarks: the Windows build is checked under Wine by scripts/test-windows.sh.
set(TINDRAL_BUILD_BENCH OFF CACHE BOOL "" FORCE)
