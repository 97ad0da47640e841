// The standalone app: the plug-in in a window of its own, playing through ALSA or JACK.
//
// JUCE's standalone window and player do the work; this application adds two things a JACK user
// expects. A first start (no saved audio setup) opens on JACK when a server runs, as the client
// "Tindral" with ports in_1, in_2, out_1, out_2: its outputs go to the server's playback ports and
// its inputs wait for the user to route a source to them, so there is no feedback path and the
// input is not muted. A server that answers is a server whatever ports it has: one with nothing to
// play to (a PipeWire desktop without a sink) gets the ports all the same, left unconnected, the
// window's title says so, and the outputs go to the first playback ports that appear. Without a
// server it opens ALSA's default device as before. And when the JACK server goes away the window's
// title says so, and the app reconnects once the server is back.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
constexpr auto kJack = "JACK";
// The device JUCE's JACK device type offers (cmake/juce-patches) first on a side where the server
// has no physical ports: its ports are registered and connected to nothing.
#if defined(TINDRAL_JACK_UNCONNECTED)
constexpr auto kUnconnected = TINDRAL_JACK_UNCONNECTED;
#elif JUCE_LINUX || JUCE_BSD
 #error "the JACK device's patch defines TINDRAL_JACK_UNCONNECTED"
#else
constexpr auto kUnconnected = "";
#endif
constexpr int kServerCheckMs = 1000;

const juce::String& appName()
{
    static const juce::String name = JucePlugin_Name;
    return name;
}

// The names JUCE's JACK device type lists while a server runs: the clients with playback ports
// (outputs) or capture ports (inputs), those with physical ports first, or else the unconnected
// device first. Both lists are empty when no server answers.
struct JackDevices
{
    juce::StringArray outputs, inputs;

    static JackDevices scan()
    {
        if (std::unique_ptr<juce::AudioIODeviceType> jack { juce::AudioIODeviceType::createAudioIODeviceType_JACK() })
            return scan (*jack);
        return {};
    }

    static JackDevices scan (juce::AudioIODeviceType& jack)
    {
        jack.scanForDevices();
        return { jack.getDeviceNames (false), jack.getDeviceNames (true) };
    }

    bool serverRuns() const { return ! outputs.isEmpty(); }
    // Whether the server has playback ports of a sound card or sink (not only other programs').
    bool hasOutputs() const { return serverRuns() && ! outputs.contains (kUnconnected); }

    // A device name of a setup on this server: kept while the server lists it, else the first on
    // that side (the "system" ports on a JACK server, the unconnected device when there are no
    // physical ports). No device (an empty name) stays none.
    juce::String reopened (const juce::String& name, bool input) const
    {
        const auto& names = input ? inputs : outputs;
        return name.isEmpty() || names.contains (name) ? name : names[0];
    }
};

// The setup a first start on JACK saves: the server's first playback client (its "system" ports)
// for the outputs, and input ports registered for its first capture client but connected to
// nothing.
std::unique_ptr<juce::XmlElement> firstJackSetup (const JackDevices& jack)
{
    auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    setup->setAttribute ("deviceType", kJack);
    setup->setAttribute ("audioOutputDeviceName", jack.outputs[0]);
    setup->setAttribute ("audioInputDeviceName", jack.inputs[0]);
    setup->setAttribute ("audioDeviceInChans", "0");
    return setup;
}

class TindralStandaloneApp final : public juce::JUCEApplication,
                                   private juce::Timer
{
public:
    TindralStandaloneApp()
    {
        // The same settings file as JUCE's own standalone app: ~/.config/Tindral.settings on Linux,
        // the application-data folder elsewhere.
        juce::PropertiesFile::Options options;
        options.applicationName = appName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return appName(); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto* settings = properties.getUserSettings();
        chooseFirstDevice (*settings);

        window = std::make_unique<juce::StandaloneFilterWindow> (
            appName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings, false);
        window->setVisible (true);
        startTimer (kServerCheckMs);
    }

    // Quitting by a signal (Ctrl-C in a terminal) keeps the effect's state as closing the window does.
    void shutdown() override
    {
        stopTimer();
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    // Decides the device of a start before JUCE opens one, through the settings it reads.
    static void chooseFirstDevice (juce::PropertySet& settings)
    {
        const auto saved = settings.getXmlValue ("audioSetup");
        const auto jack = JackDevices::scan();

        if (saved == nullptr)
        {
            if (jack.serverRuns())
            {
                settings.setValue ("audioSetup", firstJackSetup (jack).get());
                settings.setValue ("shouldMuteInput", false);
            }
            return;
        }

        // A saved JACK setup without a server falls back to ALSA's default device, whose input may
        // be a microphone: the input is muted there, as on any first start without JACK. That mute
        // is saved with the setup at quit, so a start that finds the server again lifts it: on
        // JACK the input is never muted. (A server without the saved setup's clients, such as a
        // sink that has gone, is still a server: JUCE opens its first devices instead.)
        if (saved->getStringAttribute ("deviceType") == kJack)
            settings.setValue ("shouldMuteInput", ! jack.serverRuns());
    }

    // While the app runs on JACK, checks that its client is still served; once the server has
    // gone the title says so and the setup is reopened as soon as a server answers again. Only a
    // device that was open and lost its server counts: a device that failed to open while the
    // server runs, or none chosen, is the user's to change, and is left alone. While the app's
    // outputs are on the unconnected device the title says so too, and they go to the server's
    // playback ports as soon as it has some.
    void timerCallback() override
    {
        auto& devices = window->getDeviceManager();
        auto* device = devices.getCurrentAudioDevice();
        const auto onJack = devices.getCurrentAudioDeviceType() == kJack;

        if (! onJack || (device != nullptr && device->isOpen()))
            waitingForServer = false;
        else if (device != nullptr)
        {
            // The dead client goes at once, and with it whatever JUCE still had queued for its ports.
            devices.closeAudioDevice();
            waitingForServer = true;
        }
        showState();
        if (! waitingForServer && ! waitingForOutputs())
            return;

        const auto jack = JackDevices::scan (*devices.getCurrentDeviceTypeObject());
        if (! (waitingForServer ? jack.serverRuns() : jack.hasOutputs()))
            return;

        auto setup = devices.getAudioDeviceSetup();
        setup.outputDeviceName = jack.reopened (setup.outputDeviceName, false);
        setup.inputDeviceName = jack.reopened (setup.inputDeviceName, true);
        if (devices.setAudioDeviceSetup (setup, true).isEmpty())
            waitingForServer = false;
        showState();
    }

    // Whether the app's outputs are open on JACK's unconnected device.
    bool waitingForOutputs()
    {
        auto& devices = window->getDeviceManager();
        auto* device = devices.getCurrentAudioDevice();
        return ! waitingForServer && device != nullptr && device->isOpen()
            && devices.getCurrentAudioDeviceType() == kJack
            && devices.getAudioDeviceSetup().outputDeviceName == kUnconnected;
    }

    void showState()
    {
        if (waitingForServer)
            window->setName (appName() + " - lost the JACK server, waiting for it to return");
        else if (waitingForOutputs())
            window->setName (appName() + " - JACK has no outputs to connect to, waiting for one");
        else
            window->setName (appName());
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    bool waitingForServer = false;  // the JACK device lost its server and is to reopen when one answers
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new TindralStandaloneApp();
}
