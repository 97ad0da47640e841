# JUCE writes the LV2 bundle's Turtle itself. Three things in it are fixed here, in the same way
# as the VST3 identity: the client source is copied into the build tree with them replaced (JUCE
# itself is never modified or committed).
# - Parameter bounds and defaults are written as decimals ("100.0", not "100"): hosts read an
#   integer literal as an integer, which makes every float range invalid to them.
# - The plug-in gets the LV2 class matching its VST3 category (a modulation effect).
# - The maintainer's e-mail becomes a mailto: address instead of a relative file path.
# - The plug-in names its licence, GPL-3.0-or-later (LICENSE).
# And one thing in what the plug-in tells the host while it runs:
# - Hosts learn a parameter's value only from the patch:Set messages the plug-in sends, and the
#   client sends those only for values that change after instantiation. Every value is sent once
#   after instantiation and again after a program load or a state restore, so a host never shows
#   a value it did not write itself as zero.

set(_lv2_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_lv2_in "${_lv2_dir}/LV2/juce_LV2_Client.cpp")
set(_lv2_patched_dir "${CMAKE_BINARY_DIR}/patched_lv2")
set(_lv2_out "${_lv2_patched_dir}/juce_LV2_Client.cpp")
set(_lv2_unit_out "${_lv2_patched_dir}/juce_audio_plugin_client_LV2.cpp")

file(READ "${_lv2_in}" _lv2_client)

function(tindral_lv2_replace find replacement)
    string(FIND "${_lv2_client}" "${find}" _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "LV2 client layout changed: \"${find}\" not found in ${_lv2_in}")
    endif()
    string(REPLACE "${find}" "${replacement}" _lv2_client "${_lv2_client}")
    set(_lv2_client "${_lv2_client}" PARENT_SCOPE)
endfunction()

tindral_lv2_replace("#include <fstream>"
                    "#include <fstream>\n\n// Turtle reads \"100\" as an integer: bounds and defaults are written as decimals.\nstatic juce::String tindralDecimal (double v) { auto s = juce::String (v); return s.containsAnyOf (\".eE\") ? s : s + \".0\"; }\n")
tindral_lv2_replace("<< rangedParam->convertFrom0to1 (rangedParam->getDefaultValue())"
                    "<< tindralDecimal (rangedParam->convertFrom0to1 (rangedParam->getDefaultValue()))")
tindral_lv2_replace("<< rangedParam->getNormalisableRange().start" "<< tindralDecimal (rangedParam->getNormalisableRange().start)")
tindral_lv2_replace("<< rangedParam->getNormalisableRange().end" "<< tindralDecimal (rangedParam->getNormalisableRange().end)")
tindral_lv2_replace("\"lv2:Plugin\"" "\"lv2:ModulatorPlugin\"")
tindral_lv2_replace("foaf:mbox <\" JucePlugin_ManufacturerEmail" "foaf:mbox <mailto:\" JucePlugin_ManufacturerEmail")
tindral_lv2_replace("\"\\tdoap:description \\\"\" JucePlugin_Desc \"\\\" ;\\n\"\n"
                    "\"\\tdoap:description \\\"\" JucePlugin_Desc \"\\\" ;\\n\"\n              \"\\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\\n\"\n")

tindral_lv2_replace("    template <typename Callback>\n    void forEachChangedParameter"
                    "    void reportAllValues() noexcept\n    {\n        for (size_t i = 0; i < indexToUridMap.size(); ++i)\n            stateCache.setValueAndBits (i, legacyParameters.getParamForIndex ((int) i)->getValue(), newClientValue);\n    }\n\n    template <typename Callback>\n    void forEachChangedParameter")
tindral_lv2_replace("        prepare (sampleRate, (int) maxBlockSize);\n    }"
                    "        prepare (sampleRate, (int) maxBlockSize);\n        parameters.reportAllValues();\n    }")
tindral_lv2_replace("            processor->setCurrentProgram (programIndex);\n"
                    "            processor->setCurrentProgram (programIndex);\n            parameters.reportAllValues();\n")
tindral_lv2_replace("        processor->setStateInformation (block.getData(), (int) block.getSize());\n"
                    "        processor->setStateInformation (block.getData(), (int) block.getSize());\n        parameters.reportAllValues();\n")

file(WRITE "${_lv2_out}.tmp" "${_lv2_client}")
configure_file("${_lv2_out}.tmp" "${_lv2_out}" COPYONLY)
file(WRITE "${_lv2_unit_out}.tmp" "#include \"juce_LV2_Client.cpp\"\n")
configure_file("${_lv2_unit_out}.tmp" "${_lv2_unit_out}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_lv2_in}")

get_target_property(_lv2_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
list(TRANSFORM _lv2_sources
    REPLACE ".*/juce_audio_plugin_client_LV2\\.cpp$" "${_lv2_unit_out}")
set_target_properties(juce_audio_plugin_client_LV2 PROPERTIES INTERFACE_SOURCES "${_lv2_sources}")
