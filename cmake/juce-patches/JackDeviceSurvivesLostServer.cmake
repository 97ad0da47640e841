# JUCE's JACK device asks the server which of its ports are connected whenever the connections
# change, from the message thread, a moment after JACK reported the change. When the server goes
# away it disconnects everything first, and by the time that question is asked libjack has already
# dropped its view of the server and aborts the process on it. Here the device stops asking once
# JACK has told it that the server is gone (it forgets its client then), so that the standalone app
# survives the server and reconnects when it comes back. JACK tells it on a thread of its own, so
# the client and the open flag are atomic, and the forgotten client is closed with the device
# instead of being leaked. And a server that answers offers a device even when it has no sound card
# to play to or to record from (PipeWire without a sink): JUCE names its devices after the clients
# whose ports they connect to, so without any it had none, and the standalone app took the server
# for absent. That device, TINDRAL_JACK_UNCONNECTED, registers a stereo pair of ports each way and
# connects them to nothing; it comes first on a side without physical ports, and clients with
# physical ports come first otherwise, so that a default never means another program's ports. As for the VST3 and LV2 wrappers, the module's source is copied into
# the build tree with the changes (JUCE itself is never modified).

set(_devices_dir "${JUCE_MODULES_DIR}/juce_audio_devices")
set(_devices_patched_dir "${CMAKE_BINARY_DIR}/patched_audio_devices")
set(_jack_in "${_devices_dir}/native/juce_linux_JackAudio.cpp")
set(_jack_out "${_devices_patched_dir}/juce_linux_JackAudio.cpp")
set(_devices_unit_out "${_devices_patched_dir}/juce_audio_devices.cpp")

file(READ "${_jack_in}" _jack)
# Replaces `anchor` by `replacement` in the device's source; `what` names it when it is not there.
function(_patch_jack anchor replacement what)
    string(FIND "${_jack}" "${anchor}" _found)
    if(_found EQUAL -1)
        message(FATAL_ERROR "JACK device layout changed: ${what} not found in ${_jack_in}")
    endif()
    string(REPLACE "${anchor}" "${replacement}" _patched "${_jack}")
    set(_jack "${_patched}" PARENT_SCOPE)
endfunction()
_patch_jack("    void updateActivePorts()\n    {\n        BigInteger newOutputChannels, newInputChannels;\n"
    "    void updateActivePorts()\n    {\n        // The server has gone: its ports can no longer be asked about.\n        if (client == nullptr)\n            return;\n\n        BigInteger newOutputChannels, newInputChannels;\n"
    "updateActivePorts")
_patch_jack("    bool deviceIsOpen = false;\n    jack_client_t* client = nullptr;\n"
    "    std::atomic<bool> deviceIsOpen { false };\n    std::atomic<jack_client_t*> client { nullptr }, lostClient { nullptr };\n"
    "the client's declaration")
_patch_jack("            device->client = nullptr;\n            device->close();\n"
    "            device->lostClient = device->client.exchange (nullptr);\n            device->close();\n"
    "the shutdown callback")
_patch_jack("    ~JackAudioIODevice() override\n    {\n        close();\n"
    "    ~JackAudioIODevice() override\n    {\n        close();\n        if (auto* lost = lostClient.exchange (nullptr))\n            juce::jack_client_close (lost);  // what libjack still holds for a client its server dropped\n"
    "the destructor")
_patch_jack("            juce::jack_client_close (client);\n        }\n        else\n        {\n            JUCE_JACK_LOG_STATUS (status);\n"
    "            // Clients with physical ports (sound cards, PipeWire's sinks and sources) come first. On a\n            // side without any, the unconnected device comes first instead: a device opened by default\n            // then registers its ports and leaves them for the user, rather than playing into\n            // another program or taking the server for absent.\n            const auto physicalFirst = [client] (StringArray& names, unsigned long direction)\n            {\n                StringArray ordered;\n                const std::unique_ptr<const char*, JackPortIterator::Free> ports {\n                    juce::jack_get_ports (client, nullptr, nullptr, direction | JackPortIsPhysical) };\n                for (auto** port = ports.get(); port != nullptr && *port != nullptr; ++port)\n                {\n                    const auto name = String (CharPointer_UTF8 (*port)).upToFirstOccurrenceOf (\":\", false, false);\n                    if (names.contains (name))\n                        ordered.addIfNotAlreadyThere (name);\n                }\n                if (ordered.isEmpty())\n                    ordered.add (TINDRAL_JACK_UNCONNECTED);\n                ordered.mergeArray (names);\n                names = ordered;\n            };\n            physicalFirst (outputNames, JackPortIsInput);\n            physicalFirst (inputNames, JackPortIsOutput);\n\n            juce::jack_client_close (client);\n        }\n        else\n        {\n            JUCE_JACK_LOG_STATUS (status);\n"
    "the device scan")
_patch_jack("    StringArray getChannelNames (const String& clientName, bool forInput) const\n    {\n        StringArray names;\n"
    "    StringArray getChannelNames (const String& clientName, bool forInput) const\n    {\n        // The unconnected device has a stereo pair each way, named as the ports.\n        if (clientName == TINDRAL_JACK_UNCONNECTED)\n            return forInput ? StringArray { \"out_1\", \"out_2\" } : StringArray { \"in_1\", \"in_2\" };\n\n        StringArray names;\n"
    "the channel names")
file(WRITE "${_jack_out}.tmp" "${_jack}")
configure_file("${_jack_out}.tmp" "${_jack_out}" COPYONLY)

# The module's unit includes its neighbours relatively; they are reached from the build tree by
# their full paths, the JACK device by the copy above.
file(READ "${_devices_dir}/juce_audio_devices.cpp" _devices_unit)
string(REPLACE "#include \"" "#include \"${_devices_dir}/" _devices_unit "${_devices_unit}")
set(_jack_include "#include \"${_devices_dir}/native/juce_linux_JackAudio.cpp\"")
string(FIND "${_devices_unit}" "${_jack_include}" _found)
if(_found EQUAL -1)
    message(FATAL_ERROR "juce_audio_devices layout changed: the JACK device's include not found")
endif()
string(REPLACE "${_jack_include}" "#include \"${_jack_out}\"" _devices_unit "${_devices_unit}")
file(WRITE "${_devices_unit_out}.tmp" "${_devices_unit}")
configure_file("${_devices_unit_out}.tmp" "${_devices_unit_out}" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_jack_in}" "${_devices_dir}/juce_audio_devices.cpp")

# The name of the device a server without clients offers, which the standalone app looks for.
set_property(TARGET juce_audio_devices APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS
    "TINDRAL_JACK_UNCONNECTED=\"(not connected)\"")

get_target_property(_devices_sources juce_audio_devices INTERFACE_SOURCES)
list(TRANSFORM _devices_sources REPLACE ".*/juce_audio_devices/juce_audio_devices\\.cpp$" "${_devices_unit_out}")
set_target_properties(juce_audio_devices PROPERTIES INTERFACE_SOURCES "${_devices_sources}")
