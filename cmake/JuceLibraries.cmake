# Settings shared by every target that compiles JUCE modules.
add_library(tindral_juce_options INTERFACE)
target_compile_definitions(tindral_juce_options INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)
target_link_libraries(tindral_juce_options INTERFACE
    PkgConfig::TINDRAL_CODECS
    juce::juce_recommended_config_flags)

# juce_core alone, for executables that use the DSP library without the plug-in.
add_library(tindral_juce_core STATIC)
target_link_libraries(tindral_juce_core
    PRIVATE juce::juce_core
    PUBLIC tindral_juce_options)
target_compile_definitions(tindral_juce_core PUBLIC JUCE_STANDALONE_APPLICATION=1)
