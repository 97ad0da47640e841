# What the packages hold (scripts/package.sh makes them with cpack): the plug-in bundles where
# hosts look for system-wide plug-ins, the standalone app with its menu entry and icon, the
# renderer with its manual page, and the licence and README. The .deb installs under /usr; the
# tarball holds the same tree in one folder, with INSTALL.txt beside it.

# scripts/package.sh builds the packaged targets itself; installing (and so cpack) then does not
# build the tests and benchmarks too.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(_packaging "${PROJECT_SOURCE_DIR}/packaging")
set(_generated "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${_generated}")

install(TARGETS Tindral_VST3 LIBRARY DESTINATION lib/vst3/Tindral.vst3/Contents/x86_64-linux)
install(TARGETS Tindral_LV2 LIBRARY DESTINATION lib/lv2/Tindral.lv2)
install(DIRECTORY "$<TARGET_FILE_DIR:Tindral_LV2>/" DESTINATION lib/lv2/Tindral.lv2
        FILES_MATCHING PATTERN "*.ttl")

# The standalone is built as "Tindral"; on the command line it is "tindral". install(PROGRAMS)
# cannot strip, so a stripping install strips it here as install(TARGETS) does its own files.
install(PROGRAMS "$<TARGET_FILE:Tindral_Standalone>" DESTINATION bin RENAME tindral)
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tindral\")
endif()")
install(FILES "${_packaging}/tindral.desktop" DESTINATION share/applications)
foreach(_size 48 128 256)
    install(FILES "${_packaging}/icons/tindral-${_size}.png"
            DESTINATION share/icons/hicolor/${_size}x${_size}/apps RENAME tindral.png)
endforeach()

# Manual pages, gzipped as Debian keeps them; the renderer's is written from its --help.
find_program(TINDRAL_HELP2MAN help2man)
find_program(TINDRAL_GZIP gzip REQUIRED)
set(_render_man "${_generated}/tindral-render.1")
if(TINDRAL_HELP2MAN)
    add_custom_command(OUTPUT "${_render_man}.gz"
        COMMAND "${TINDRAL_HELP2MAN}" --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                --name "renders audio files through the Tindral effect offline"
                --output "${_render_man}" "$<TARGET_FILE:tindral-render>"
        COMMAND "${TINDRAL_GZIP}" -9nf "${_render_man}"
        DEPENDS tindral-render
        VERBATIM)
    list(APPEND _man_pages "${_render_man}.gz")
else()
    message(WARNING "help2man is missing: the packages will have no manual page for tindral-render (scripts/install-deps.sh installs it)")
endif()
add_custom_command(OUTPUT "${_generated}/tindral.1.gz"
    COMMAND "${TINDRAL_GZIP}" -9nc "${_packaging}/tindral.1" > "${_generated}/tindral.1.gz"
    DEPENDS "${_packaging}/tindral.1")
add_custom_command(OUTPUT "${_generated}/changelog.gz"
    COMMAND "${TINDRAL_GZIP}" -9nc "${_packaging}/changelog" > "${_generated}/changelog.gz"
    DEPENDS "${_packaging}/changelog")
list(APPEND _man_pages "${_generated}/tindral.1.gz")
add_custom_target(tindral_package_files ALL DEPENDS ${_man_pages} "${_generated}/changelog.gz")
install(FILES ${_man_pages} DESTINATION share/man/man1)

# The licence of the package: who made it and under which licence, then NOTICE.txt, the other
# parts inside the binaries with their licences (the font's included), as every package carries it.
file(READ "${_packaging}/copyright" _copyright)
file(READ "${PROJECT_SOURCE_DIR}/NOTICE.txt" _notice)
string(REPLACE "@VERSION@" "${PROJECT_VERSION}" _copyright "${_copyright}")
file(WRITE "${_generated}/copyright.tmp" "${_copyright}${_notice}")
configure_file("${_generated}/copyright.tmp" "${_generated}/copyright" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_packaging}/copyright" "${PROJECT_SOURCE_DIR}/NOTICE.txt")
install(FILES "${_generated}/copyright" "${_generated}/changelog.gz" "${PROJECT_SOURCE_DIR}/README.md"
        DESTINATION share/doc/tindral)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME tindral)
set(CPACK_PACKAGE_VENDOR "Halvane Audio")
set(CPACK_PACKAGE_CONTACT "Halvane Audio <support@halvane.audio>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio effect that layers generated sounds on the hits of a track")
set(CPACK_PACKAGE_DESCRIPTION "Tindral listens for the hits in a drum, vocal, bass or synth track and plays
up to three generated layers on each one, with tonal layers following the
input's pitch or a MIDI track, all shaped by an output chain.
This package holds the VST3 and LV2 plug-ins, the standalone app (on ALSA or
JACK) and tindral-render, which runs audio files through the effect offline.")
set(CPACK_PACKAGE_FILE_NAME "Tindral-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PROJECT_CONFIG_FILE "${_generated}/CPackPerGenerator.cmake")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://halvane.audio")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The libraries the binaries link are found by dpkg-shlibdeps. JUCE opens X11's libraries itself
# when it draws a window, where dpkg-shlibdeps cannot see them, so they are named here; and it
# opens libjack only for the standalone app on JACK, hence a recommendation.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack-0.125")

# The tarball is relocatable: its tree starts at bin/, lib/ and share/ inside its folder, and
# INSTALL.txt, LICENSE and NOTICE.txt sit at the top of it.
file(WRITE "${_generated}/CPackPerGenerator.cmake" "
if(CPACK_GENERATOR STREQUAL \"TGZ\")
    set(CPACK_INSTALLED_DIRECTORIES \"${_generated}/archive-extras;.\")
endif()
")
file(MAKE_DIRECTORY "${_generated}/archive-extras")
configure_file("${_packaging}/INSTALL.txt" "${_generated}/archive-extras/INSTALL.txt" COPYONLY)
configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${_generated}/archive-extras/LICENSE" COPYONLY)
configure_file("${PROJECT_SOURCE_DIR}/NOTICE.txt" "${_generated}/archive-extras/NOTICE.txt" COPYONLY)

include(CPack)
