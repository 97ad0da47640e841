# Cross-builds for 64-bit Windows on Debian with MinGW-w64's GCC (the POSIX-threads flavour, for
# std::thread and std::mutex). Third-party libraries are looked up in MinGW's own root and in
# TINDRAL_WIN_DEPS (the static codecs scripts/build-windows.sh builds), never in the build
# machine's folders; JUCE's CMake package and its ready-built juceaide are the Linux ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

set(TINDRAL_WIN_DEPS "" CACHE PATH "Prefix of the static third-party libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${TINDRAL_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only (zlib also comes as an import library for its DLL).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config reads the Windows libraries' .pc files only. (CMake reads this file again for its
# own test projects, without the cache: the first setting then stands.)
if(TINDRAL_WIN_DEPS)
    set(ENV{PKG_CONFIG_LIBDIR} "${TINDRAL_WIN_DEPS}/lib/pkgconfig:${TINDRAL_WIN_DEPS}/share/pkgconfig:/usr/${_mingw}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Everything links statically, the C and C++ runtimes and winpthreads included: the binaries then
# import only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# GCC keeps the stack 16-byte aligned on Windows and cannot align it further for AVX spills, so
# 32-byte vector moves to the stack are emitted as unaligned ones.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
