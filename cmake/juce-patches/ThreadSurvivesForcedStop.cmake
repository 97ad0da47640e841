# When a JUCE thread does not stop within the time its owner gives it, stopThread ends it with
# pthread_cancel. The C++ runtime carries that out as a forced unwind of the thread's stack, which
# must go all the way out: JUCE's thread entry point wraps run() in a catch (...), and a forced
# unwind caught there and not thrown on aborts the process ("FATAL: exception not rethrown"). That
# is what ended the standalone app when an audio device's thread hung in its driver (ALSA's default
# device on a PipeWire desktop without a sink). Here the entry point lets the forced unwind through,
# after forgetting the thread's slot in its current-thread table as the normal end does. As for the
# other patches, juce_core's unit is copied into the build tree with the change (JUCE itself is
# never modified).

set(_core_dir "${JUCE_MODULES_DIR}/juce_core")
set(_core_patched_dir "${CMAKE_BINARY_DIR}/patched_core")
set(_thread_in "${_core_dir}/threads/juce_Thread.cpp")
set(_thread_out "${_core_patched_dir}/juce_Thread.cpp")
set(_core_unit_out "${_core_patched_dir}/juce_core.cpp")

file(READ "${_thread_in}" _thread)
set(_thread_anchor "        try\n        {\n            run();\n        }\n        catch (...)\n")
string(FIND "${_thread}" "${_thread_anchor}" _found)
if(_found EQUAL -1)
    message(FATAL_ERROR "JUCE thread layout changed: the catch around run() not found in ${_thread_in}")
endif()
string(REPLACE "${_thread_anchor}"
    "        try\n        {\n            run();\n        }\n       #if defined (__GLIBCXX__)\n        catch (const abi::__forced_unwind&)\n        {\n            // stopThread killed the thread: its stack unwinds to the end, or the process aborts.\n            currentThreadHolder->value.releaseCurrentThreadStorage();\n            throw;\n        }\n       #endif\n        catch (...)\n"
    _thread "${_thread}")
file(WRITE "${_thread_out}.tmp" "${_thread}")
configure_file("${_thread_out}.tmp" "${_thread_out}" COPYONLY)

# The module's unit includes its neighbours relatively; they are reached from the build tree by
# their full paths, the thread by the copy above, which needs the runtime's forced-unwind type.
file(READ "${_core_dir}/juce_core.cpp" _core_unit)
string(REPLACE "#include \"" "#include \"${_core_dir}/" _core_unit "${_core_unit}")
set(_thread_include "#include \"${_core_dir}/threads/juce_Thread.cpp\"")
set(_first_include "#include \"${_core_dir}/juce_core.h\"")
foreach(_include IN ITEMS "${_thread_include}" "${_first_include}")
    string(FIND "${_core_unit}" "${_include}" _found)
    if(_found EQUAL -1)
        message(FATAL_ERROR "juce_core layout changed: ${_include} not found")
    endif()
endforeach()
string(REPLACE "${_thread_include}" "#include \"${_thread_out}\"" _core_unit "${_core_unit}")
string(REPLACE "${_first_include}" "${_first_include}\n\n#if defined (__GLIBCXX__)\n #include <cxxabi.h>\n#endif" _core_unit "${_core_unit}")
file(WRITE "${_core_unit_out}.tmp" "${_core_unit}")
configure_file("${_core_unit_out}.tmp" "${_core_unit_out}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_thread_in}" "${_core_dir}/juce_core.cpp")

get_target_property(_core_sources juce_core INTERFACE_SOURCES)
list(TRANSFORM _core_sources REPLACE ".*/juce_core/juce_core\\.cpp$" "${_core_unit_out}")
set_target_properties(juce_core PROPERTIES INTERFACE_SOURCES "${_core_sources}")
