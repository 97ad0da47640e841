// The standalone app: the plug-in in a window of its own, playing through ALSA or JACK.
//
// JUCE's standalone window and player do the work; this application adds two things a JACK user
// expects. A first start (no saved audio setup) opens on JACK when a server runs, as the client
// "Tindral" with ports in_1, in_2, out_1, out_2: its outputs go to the server's playback ports and
// its inputs wait for the user to route a source to them, so there is no feedback path and the
// input is not muted. Without a server it opens ALSA's default device as before. And when the
// JACK server goes away the window's title says so, and the app reconnects once the server is
// back.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
constexpr auto kJack = "JACK";
constexpr int kServerCheckMs = 1000;

const juce::String& appName()
{
    static const juce::String name = JucePlugin_Name;
    return name;
}

// The names JUCE's JACK device type lists while a server runs: the clients with playback ports
// (outputs) or capture ports (inputs). Both lists are empty when no server answers.
struct JackDevices
{
    juce::StringArray outputs, inputs;

    static JackDevices scan()
    {
        JackDevices devices;
        if (std::unique_ptr<juce::AudioIODeviceType> jack { juce::AudioIODeviceType::createAudioIODeviceType_JACK() })
        {
            jack->scanForDevices();
            devices.outputs = jack->getDeviceNames (false);
            devices.inputs = jack->getDeviceNames (true);
        }
        return devices;
    }

    bool serverRuns() const { return ! outputs.isEmpty(); }
};

// The setup a first start on JACK saves: the server's first playback client (its "system" ports)
// for the outputs, and input ports registered for its capture client but connected to nothing.
std::unique_ptr<juce::XmlElement> firstJackSetup (const JackDevices& jack)
{
    auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    setup->setAttribute ("deviceType", kJack);
    setup->setAttribute ("audioOutputDeviceName", jack.outputs[0]);
    setup->setAttribute ("audioInputDeviceName", jack.inputs.isEmpty() ? jack.outputs[0] : jack.inputs[0]);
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
        // JACK the input is never muted.
        if (saved->getStringAttribute ("deviceType") == kJack)
            settings.setValue ("shouldMuteInput", ! jack.serverRuns());
    }

    // While the app runs on JACK, checks that its client is still served; once the server has
    // gone the title says so and the setup is reopened as soon as a server answers again. Only a
    // device that was open and lost its server counts: a device that failed to open while the
    // server runs, or none chosen, is the user's to change, and is left alone.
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
        showServerLost (waitingForServer);
        if (! waitingForServer)
            return;

        auto* jack = devices.getCurrentDeviceTypeObject();
        jack->scanForDevices();
        if (jack->getDeviceNames (false).isEmpty())
            return;

        const auto setup = devices.getAudioDeviceSetup();
        if (devices.setAudioDeviceSetup (setup, true).isEmpty())
        {
            waitingForServer = false;
            showServerLost (false);
        }
    }

    void showServerLost (bool lost)
    {
        window->setName (lost ? appName() + " - lost the JACK server, waiting for it to return" : appName());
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
