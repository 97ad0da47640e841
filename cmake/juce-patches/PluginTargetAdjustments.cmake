# Adjustments to how JUCE's sources build inside the plug-in's targets. Included from
# plugin/CMakeLists.txt after juce_add_plugin, so the source properties below apply in the
# directory that compiles JUCE's units.

# Debian's JUCE does not carry the LV2 URI through to the wrapper, so it is defined here.
# There is no older VST2 version of the plug-in for the VST3 build to stand in for.
target_compile_definitions(Tindral PUBLIC
    "JucePlugin_LV2URI=\"${TINDRAL_LV2_URI}\""
    JUCE_VST3_CAN_REPLACE_VST2=0)

# Two of JUCE's own habits that UndefinedBehaviorSanitizer reports, each check skipped in that JUCE
# unit only (the sanitizer stops at its first report, so a runtime suppression cannot do this):
# - its FLAC reader shifts negative samples left to scale them: undefined in C++17's wording,
#   defined from C++20 on and done alike by every compiler;
# - its WAV reader turns every bit of a file's channel mask into a channel type, also bits past
#   its own list, which the channel set only uses as bit numbers.
if(TINDRAL_SANITIZE MATCHES "undefined")
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp"
        PROPERTIES COMPILE_OPTIONS "-fno-sanitize=shift-base;-fno-sanitize=enum")
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_basics/juce_audio_basics.cpp"
        PROPERTIES COMPILE_OPTIONS -fno-sanitize=enum)
endif()
