# The VST3 wrapper hard-codes the edit controller's class id and the SDK version string it reports.
# Tindral's controller has a fixed id of its own, and hosts key saved projects on class ids, so the
# wrapper source is copied into the build tree with those two values replaced, and with the
# program change below. JUCE itself is never modified or committed.

set(TINDRAL_VST3_SDK_VERSION "VST 3.7.12")
set(TINDRAL_VST3_CONTROLLER_ID "0xABCDEF01, 0xC0DEF00D")

set(_wrapper_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_wrapper_in "${_wrapper_dir}/VST3/juce_VST3_Wrapper.cpp")
set(_patched_dir "${CMAKE_BINARY_DIR}/patched_vst3")
set(_wrapper_out "${_patched_dir}/juce_VST3_Wrapper.cpp")
set(_unit_out "${_patched_dir}/juce_audio_plugin_client_VST3.cpp")

file(READ "${_wrapper_in}" _wrapper)

set(_controller_decl "DECLARE_CLASS_IID (JuceVST3EditController, 0xABCDEF01, 0x1234ABCD,")
string(FIND "${_wrapper}" "${_controller_decl}" _found)
if(_found EQUAL -1)
    message(FATAL_ERROR "VST3 wrapper layout changed: controller class id not found in ${_wrapper_in}")
endif()
string(REPLACE "${_controller_decl}"
    "DECLARE_CLASS_IID (JuceVST3EditController, ${TINDRAL_VST3_CONTROLLER_ID},"
    _wrapper "${_wrapper}")

# A program the host selects through the program parameter is the host's own change, not an edit:
# the wrapper would report every value the program sets back to the host with performEdit, and a
# host that selects the stored program while it reopens a project queues those values for the
# processor and replays them after the project's state is restored, undoing the user's edits.
# Here the controller takes the program's values silently and then asks the host to re-read them.
set(_controller_anchor "    void setAudioProcessor (JuceAudioProcessor* audioProc)\n")
string(FIND "${_wrapper}" "${_controller_anchor}" _found)
if(_found EQUAL -1)
    message(FATAL_ERROR "VST3 wrapper layout changed: setAudioProcessor not found in ${_wrapper_in}")
endif()
set(_program_change [=[
    tresult PLUGIN_API setParamNormalized (Vst::ParamID tag, Vst::ParamValue value) override
    {
        auto* pluginInstance = getPluginInstance();
        if (pluginInstance == nullptr || tag != audioProcessor->getProgramParamID())
            return EditController::setParamNormalized (tag, value);

        const auto programBefore = pluginInstance->getCurrentProgram();
        const auto result = [&]
        {
            const ScopedValueSetter<bool> silent (inParameterChangedCallback, true);
            return EditController::setParamNormalized (tag, value);
        }();

        if (pluginInstance->getCurrentProgram() == programBefore)
            return result;

        for (auto vstParamId : audioProcessor->getParamIDs())
            if (vstParamId != tag)
                if (auto* param = audioProcessor->getParamForVSTParamID (vstParamId))
                    EditController::setParamNormalized (vstParamId, (double) param->getValue());

        paramValuesRefresh.post();
        return result;
    }

    // Asks the host to re-read every value later, not from inside the host's own call: a host may
    // hold a lock around it. A pending request dies with the controller; it never keeps the
    // controller (and with it the processor) alive past the host's release.
    struct ParamValuesRefresh final : private AsyncUpdater
    {
        explicit ParamValuesRefresh (EditController& c) : controller (c) {}
        ~ParamValuesRefresh() override { cancelPendingUpdate(); }

        void post() { triggerAsyncUpdate(); }

        void handleAsyncUpdate() override
        {
            if (auto* handler = controller.getComponentHandler())
                handler->restartComponent (Vst::kParamValuesChanged);
        }

        EditController& controller;
    };

    ParamValuesRefresh paramValuesRefresh { *this };

]=])
string(REPLACE "${_controller_anchor}" "${_program_change}${_controller_anchor}" _wrapper "${_wrapper}")

# The SDK's own version macro is defined unconditionally by its headers, so the wrapper's uses of
# it are pointed at a name of ours instead.
string(REPLACE "kVstVersionString)" "TINDRAL_VST3_SDK_VERSION)" _wrapper "${_wrapper}")
# Relative includes must still find the wrapper's neighbours.
string(REPLACE "#include \"../utility/" "#include \"${_wrapper_dir}/utility/" _wrapper "${_wrapper}")

file(WRITE "${_wrapper_out}.tmp" "${_wrapper}")
configure_file("${_wrapper_out}.tmp" "${_wrapper_out}" COPYONLY)
file(WRITE "${_unit_out}.tmp" "#include \"juce_VST3_Wrapper.cpp\"\n")
configure_file("${_unit_out}.tmp" "${_unit_out}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_wrapper_in}")

get_target_property(_vst3_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM _vst3_sources
    REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$" "${_unit_out}")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${_vst3_sources}")
target_compile_definitions(juce_audio_plugin_client_VST3 INTERFACE
    "TINDRAL_VST3_SDK_VERSION=\"${TINDRAL_VST3_SDK_VERSION}\"")
