// Loads the built VST3 bundle the way a host does and checks what a host sees.
#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginModule.h"
#include "MidiOutSupport.h"

#include <gtest/gtest.h>

namespace
{
// A hosted VST3's state is the host's own XML around the plug-in's component state; these reach
// the plug-in's part, as a host-independent check of what the plug-in stores.
std::unique_ptr<juce::XmlElement> pluginState (const juce::MemoryBlock& hostState)
{
    // Gives nullptr when the block is not JUCE's binary XML. The condition below tests that first,
    // because its later parts dereference host.
    const auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (host == nullptr || host->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (host->getChildByName ("IComponent")->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

// The reverse of pluginState: swaps the component part and keeps everything else of the host's
// XML. It does not test for a missing IComponent element, so pass a block that pluginState has
// already read successfully.
juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostState, const juce::XmlElement& state)
{
    auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary (state, component);
    auto* element = host->getChildByName ("IComponent");
    // The old text has to go first. addTextElement appends, and getAllSubText would then join the
    // old and the new base64 into one string.
    element->deleteAllTextElements();
    element->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*host, result);
    return result;
}

// The JUCE initialiser is the first member, so it is constructed before the format manager and
// destroyed after it. Instances are locals of the test bodies and are gone before any of these
// members.
struct HostTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formats;
    juce::OwnedArray<juce::PluginDescription> descriptions;

    void SetUp() override
    {
        // The manager takes ownership of the format, so nothing here deletes it.
        formats.addFormat (new juce::VST3PluginFormat());
        const auto path = host::pluginPathToScan().getFullPathName();
        formats.getFormat (0)->findAllTypesForFile (descriptions, path);
        // load() indexes descriptions[0] unchecked. A fatal failure in SetUp keeps the test body
        // from running, so that index exists wherever load() is called.
        ASSERT_EQ (descriptions.size(), 1) << path;
    }

    // Each call creates a separate instance, which is how the tests reopen a project. A failure is
    // recorded here without ending the test and nullptr is returned, so callers assert on the
    // result before using it.
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = formats.createPluginInstance (*descriptions[0], 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // Compares the whole display name, so "Character" does not match "Layer 3 Character". The
    // first match wins, and nullptr means there is none. It is static so that setPlain can use it
    // outside the fixture.
    static juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
    {
        for (auto* p : processor.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }
};
} // namespace

TEST_F (HostTest, DescriptionCarriesTheIdentity)
{
    const auto& d = *descriptions[0];
    EXPECT_EQ (d.name, "Tindral");
    EXPECT_EQ (d.manufacturerName, "Halvane Audio");
    EXPECT_EQ (d.version, "1.4.0");
    EXPECT_EQ (d.category, "Fx|Modulation");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

// The class ids, categories and SDK string are read straight from the module's factory, as a
// host's scanner reads them.
TEST_F (HostTest, FactoryExposesFixedClassIds)
{
    const host::PluginModule module (juce::File (TINDRAL_VST3_BINARY));
    ASSERT_TRUE (module.isOpen());

    auto* factory = module.factory();
    ASSERT_NE (factory, nullptr);
    Steinberg::PFactoryInfo info;
    factory->getFactoryInfo (&info);
    EXPECT_STREQ (info.vendor, "Halvane Audio");

    // A successful query hands out a reference of its own, so factory2 is released separately from
    // factory at the end.
    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2), Steinberg::kResultOk);

    std::map<std::string, std::string> idsByCategory;
    for (int i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 classInfo;
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);
        // Keyed by category, so a second class of the same category would replace the first id.
        // Looking up a category the factory lacks below yields an empty string, which fails the
        // comparison instead of crashing.
        idsByCategory[classInfo.category] = host::classIdText (classInfo.cid);
        EXPECT_STREQ (classInfo.name, "Tindral");
        EXPECT_STREQ (classInfo.vendor, "Halvane Audio");
        EXPECT_STREQ (classInfo.version, "1.4.0");
        EXPECT_STREQ (classInfo.sdkVersion, "VST 3.7.12");
        if (std::string (classInfo.category) == "Audio Module Class")
            EXPECT_STREQ (classInfo.subCategories, "Fx|Modulation");
    }
    // "Hlvn" = 48 6C 76 6E, "Tndr" = 54 6E 64 72
    EXPECT_EQ (idsByCategory["Audio Module Class"], "ABCDEF019182FAEB486C766E546E6472");
    EXPECT_EQ (idsByCategory["Component Controller Class"], "ABCDEF01C0DEF00D486C766E546E6472");

    factory2->release();
    factory->release();
}

TEST_F (HostTest, HostSeesParametersProgramsAndLatency)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Tindral");
    EXPECT_TRUE (plugin->acceptsMidi());

    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 117);  // the VST3 wrapper adds its MIDI controller parameters after ours
    EXPECT_EQ (params[0]->getName (100), "Shadow");
    EXPECT_EQ (params[15]->getName (100), "Layer 1 On");
    EXPECT_EQ (params[89]->getName (100), "Layer 3 Character");
    EXPECT_EQ (params[112]->getName (100), "Character");
    EXPECT_EQ (params[113]->getName (100), "MIDI Out");
    EXPECT_EQ (params[116]->getName (100), "MIDI Note Channel");
    // No parameter has been touched yet, so this is the text of the value a new instance starts
    // with.
    EXPECT_EQ (params[4]->getText (params[4]->getValue(), 100), "2.4 kHz");

    EXPECT_EQ (plugin->getNumPrograms(), 76);
    EXPECT_EQ (plugin->getProgramName (0), "INIT");
    EXPECT_EQ (plugin->getProgramName (75), "MIDI EP Shadow");
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        EXPECT_TRUE (plugin->getProgramName (i).isNotEmpty()) << i;

    plugin->prepareToPlay (48000.0, 512);
    // Nothing has switched the limiter on yet. This zero is what makes the later 240 attributable
    // to the limiter.
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    // A latency change reaches the host as a restart request on the message thread: the limiter
    // switched by automation while prepared is reported without preparing again.
    auto* limiter = findParameter (*plugin, "Limiter");
    ASSERT_NE (limiter, nullptr);
    limiter->setValueNotifyingHost (1.0f);
    // Polls for at most three seconds and leaves as soon as the new latency shows. If it never
    // does, the loop ends by the deadline and the check after it reports the value reached.
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    while (plugin->getLatencySamples() != 240 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // 240 samples at 48 kHz are 5 ms. The same 5 ms at 44.1 kHz are 220.5 samples, for which 221
    // is expected below, so the delay has to follow the sample rate.
    EXPECT_EQ (plugin->getLatencySamples(), 240);
    plugin->releaseResources();

    plugin->prepareToPlay (44100.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (plugin->getLatencySamples(), 221);
    plugin->releaseResources();
}

TEST_F (HostTest, ProcessesAudioAndMidiAndRestoresItsState)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    for (const auto* name : { "Shadow", "Layer 2 Sound", "Limiter Ceiling" })
    {
        auto* param = findParameter (*plugin, name);
        ASSERT_NE (param, nullptr) << name;
        // Host values are normalised, so 0.8 means 80 % of the way through the parameter's range
        // and not 0.8 in its own unit.
        param->setValueNotifyingHost (0.8f);
    }

    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 50; ++block)
    {
        for (int i = 0; i < 256; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, i == 0 ? 0.9f : 0.0f);
        // processBlock uses the one buffer for MIDI in and out. Without clearing it, whatever the
        // plug-in sent would come back as input in the next block.
        midi.clear();
        // Offset 17 puts the note inside the block, apart from the click at sample 0.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 17);
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    plugin->releaseResources();

    // Taken after the audio has run and right before the state is saved, so these are the values
    // the restored instance must show at the end of the test.
    std::vector<float> savedValues;
    for (auto* param : plugin->getParameters())
        savedValues.push_back (param->getValue());
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);

    // A one-shot stored in the project survives the trip through the host.
    auto xml = pluginState (state);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMS"));
    juce::MemoryOutputStream blob;
    // The blob is 48 bytes: two 4-byte ints, an 8-byte double and eight 4-byte floats. It must be
    // well formed, because the test expects the same base64 text back from the second instance.
    blob.writeInt (0x54445331);
    blob.writeInt (4);
    blob.writeDouble (44100.0);
    for (float x : { 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.25f, -0.25f, 0.0f })
        blob.writeFloat (x);
    const auto oneShot = blob.getMemoryBlock().toBase64Encoding();
    xml->setAttribute ("sample1", oneShot);
    xml->setAttribute ("sample1Name", "Rim");
    state = withPluginState (state, *xml);
    // The running instance takes the edited state as well, but the comparisons below use only the
    // new instance, which has nothing except this block to get the values from.
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    // Gives anything the restore left to the message thread time to happen before values are read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_NEAR (findParameter (*restored, "Shadow")->getValue(), 0.8f, 1e-6);
    juce::MemoryBlock again;
    // Saving once more shows that the one-shot was really taken in by the plug-in, which its
    // parameters alone would not reveal.
    restored->getStateInformation (again);
    const auto restoredXml = pluginState (again);
    ASSERT_NE (restoredXml, nullptr);
    EXPECT_EQ (restoredXml->getStringAttribute ("sample1"), oneShot);
    EXPECT_EQ (restoredXml->getStringAttribute ("sample1Name"), "Rim");
    const auto& restoredParams = restored->getParameters();
    ASSERT_GE (restoredParams.size(), 117);
    // Stops at 117 to leave out the parameters the wrapper adds, which are not part of what is
    // checked here.
    for (int i = 0; i < 117; ++i)
        EXPECT_NEAR (restoredParams[i]->getValue(), savedValues[(size_t) i], 1e-6) << restoredParams[i]->getName (100);
}

// A host that loaded a program saves it with the project and selects it again when the project
// reopens, before or after restoring the state, with its messages handled in between, and then
// starts the audio. The user's edits made after the program load must survive all of it, in what
// the host shows and in what the plug-in stores again.
TEST_F (HostTest, ReopeningAProjectKeepsEditsMadeAfterAProgramLoad)
{
    // Runs the message loop for 100 ms, standing in for the host's idle time between two actions.
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (100); };
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    // Found by name, so the test does not depend on the program's position in the list. It stays
    // -1 when no program has the name, which the assertion below catches.
    int program = -1;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        if (plugin->getProgramName (i) == "Paper Wrapped 808")
            program = i;
    ASSERT_GE (program, 0);
    plugin->setCurrentProgram (program);
    pump();

    // Normalised values, as a host's controls send them. They are applied after the program load,
    // so a later reload of the program would show up as lost edits.
    const std::pair<const char*, float> edits[] = { { "Limiter", 1.0f }, { "Threshold", 0.55f }, { "Mix", 0.8f },
                                                    { "Output", 0.5f }, { "Layer 3 On", 1.0f } };
    for (const auto& [name, value] : edits)
    {
        auto* param = findParameter (*plugin, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (value);
    }
    pump();
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto saved = pluginState (state);
    ASSERT_NE (saved, nullptr);
    // The rest of the test relies on the saved state naming the program as well as holding the
    // edits: reopening has to bring back both.
    ASSERT_EQ (saved->getStringAttribute ("preset"), juce::String (program));

    // Two passes over the same saved state. With false the program is selected before the restore,
    // with true after it, and the expected result is the same for both.
    for (const bool programAfterState : { false, true })
    {
        const auto order = programAfterState ? " (program after the state)" : " (program before the state)";
        auto reopened = load();
        ASSERT_NE (reopened, nullptr);
        if (! programAfterState)
        {
            reopened->setCurrentProgram (program);
            // Lets the program change take full effect before the state arrives. The other pass
            // has no pump between the restore and the program selection, so messages the restore
            // posted may still be waiting when the program is selected.
            pump();
        }
        reopened->setStateInformation (state.getData(), (int) state.getSize());
        if (programAfterState)
            reopened->setCurrentProgram (program);
        pump();

        reopened->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // Silent blocks with the message loop run after each one, so that a program change still
        // pending on either the audio or the message thread has the chance to overwrite the edits
        // before they are compared.
        for (int block = 0; block < 4; ++block)
        {
            buffer.clear();
            reopened->processBlock (buffer, midi);
            pump();
        }

        // Compares with what the first instance reports and not with the numbers in edits, so any
        // rounding a parameter applies is the same on both sides.
        for (const auto& [name, value] : edits)
            EXPECT_NEAR (findParameter (*reopened, name)->getValue(), findParameter (*plugin, name)->getValue(), 1e-6)
                << name << order;
        EXPECT_EQ (reopened->getCurrentProgram(), program) << order;

        juce::MemoryBlock again;
        reopened->getStateInformation (again);
        const auto stored = pluginState (again);
        ASSERT_NE (stored, nullptr);
        // Goes through all stored parameters, not just the edited ones, and compares their text
        // exactly. The lookup starts from the saved state, so a parameter present only in the new
        // state would go unnoticed.
        for (auto* param : saved->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = param->getStringAttribute ("id");
            const auto* now = stored->getChildByAttribute ("id", id);
            ASSERT_NE (now, nullptr) << id;
            EXPECT_EQ (now->getStringAttribute ("value"), param->getStringAttribute ("value")) << id << order;
        }
        reopened->releaseResources();
    }
}

// The editor opens at the zoom stored in the user's settings, its size reaching the host through
// the plug-in's view (the window is not put on screen: a bare X server lacks a window manager's atoms).
TEST_F (HostTest, EditorOpensAtTheUsersZoom)
{
    const auto settings = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Halvane Audio").getChildFile ("Tindral").getChildFile ("settings.xml");
    // This is the user's real settings file, so it is put back at the end. loadFileAsString
    // returns an empty string for a missing file, and this flag tells that case from an empty one.
    const bool hadSettings = settings.existsAsFile();
    const auto previous = settings.loadFileAsString();
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());

    for (const int zoom : { 75, 100 })
    {
        // Written before load(), so that the setting is already in place when the instance and its
        // editor are created.
        ASSERT_TRUE (settings.replaceWithText ("<TindralSettings zoom=\"" + juce::String (zoom) + "\"/>"));
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        // The host's window takes the size the plug-in's view reports as it is created.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        // Multiplies before dividing to keep the integer arithmetic exact: a zoom of 75 gives 1120
        // * 75 / 100 = 840 by 600, and 100 gives 1120 by 800.
        EXPECT_EQ (editor->getWidth(), 1120 * zoom / 100) << zoom;
        EXPECT_EQ (editor->getHeight(), 800 * zoom / 100) << zoom;
        // JUCE requires an editor to be deleted before its processor, and the instance goes at the
        // end of this loop pass.
        editor.reset();
    }

    if (hadSettings)
        settings.replaceWithText (previous);
    else
        settings.deleteFile();
}

//==============================================================================
// The MIDI output, collected from the VST3's event output bus, against the renderer's MIDI files
// of the same input.
namespace
{
using namespace midiout;

// Converts a value in the parameter's own unit to the 0 to 1 a host sends. Channel 3 in 1 to 16
// becomes 2 / 15, about 0.133. This holds only for linear ranges, and the limits given must be the
// parameter's own. A failed assertion ends this function but not the test that called it.
void setPlain (juce::AudioProcessor& plugin, const juce::String& name, float value, float minimum, float maximum)
{
    auto* param = HostTest::findParameter (plugin, name);
    ASSERT_NE (param, nullptr) << name;
    param->setValueNotifyingHost ((value - minimum) / (maximum - minimum));
}
} // namespace

TEST_F (HostTest, MidiOutputSendsTheRenderersEvents)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto drums = folder.getFile().getChildFile ("drums.wav"), bass = folder.getFile().getChildFile ("bass.wav");
    writeFloatWav (drums, testaudio::drumLoop());
    writeFloatWav (bass, bassLine());

    struct Case
    {
        const char* name;
        int mode;  // Off, Hits, Notes, Hits + Notes
        int pitchMode;  // Classic, Glide, Notes
        bool drumLoop;
    };
    for (const auto& c : { Case { "off", 0, 2, true }, Case { "hits", 1, 2, true }, Case { "notes", 2, 2, false },
                           Case { "hits and glide notes", 3, 1, false } })
    {
        SCOPED_TRACE (c.name);
        const auto& input = c.drumLoop ? drums : bass;
        const auto expected = renderedEvents (folder.getFile(), input, c.mode, c.pitchMode);
        // A fatal failure inside a helper returns from that helper only. Without this line the
        // test would go on and compare against an incomplete list.
        ASSERT_FALSE (::testing::Test::HasFatalFailure());

        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        setPlain (*plugin, "MIDI Out", (float) c.mode, 0, 3);
        setPlain (*plugin, "MIDI Hit Note", 38, 0, 127);
        setPlain (*plugin, "MIDI Hit Channel", 3, 1, 16);
        setPlain (*plugin, "MIDI Note Channel", 2, 1, 16);
        setPlain (*plugin, "Pitch Mode", (float) c.pitchMode, 0, 2);

        // The settings reach the processor with a block; the latency follows on the message thread.
        juce::AudioBuffer<float> buffer (2, midiBlock);
        juce::MidiBuffer midi;
        plugin->prepareToPlay (midiRate, midiBlock);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        // Releases and prepares again, as a host does after a restart request, and only then reads
        // the latency that the event positions are corrected by.
        plugin->releaseResources();
        plugin->prepareToPlay (midiRate, midiBlock);
        const int latency = plugin->getLatencySamples();
        // With the output off there must be no added delay, and in the other modes there must be
        // one.
        EXPECT_EQ (latency > 0, c.mode != 0);

        const auto audio = c.drumLoop ? testaudio::drumLoop() : bassLine();
        std::vector<TimedEvent> sent;
        // Runs past the end of the audio by the latency plus one second, so that delayed hits and
        // the note-offs of the last notes still come out.
        for (int start = 0; start < audio.getNumSamples() + latency + (int) midiRate; start += midiBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < midiBlock; ++i)
                    buffer.setSample (ch, i, start + i < audio.getNumSamples() ? audio.getSample (ch, start + i) : 0.0f);
            // The buffer still holds the events sent in the previous block, which would otherwise
            // be fed back as input.
            midi.clear();
            plugin->processBlock (buffer, midi);
            // After the call the buffer holds the plug-in's output. Adding the block's start and
            // taking off the latency puts an event on the input's timeline: sample 10 of a block
            // starting at 1024, with a latency of 240, becomes 794.
            for (const auto event : midi)
                sent.push_back ({ start + event.samplePosition - latency, { event.data, event.data + event.numBytes } });
        }
        plugin->releaseResources();
        std::sort (sent.begin(), sent.end());

        if (c.mode == 0)
        {
            // Leaves before the minimum count below, which an output that is off cannot reach.
            EXPECT_TRUE (sent.empty());
            continue;
        }
        // Keeps the comparison from passing on a renderer result with next to no events in it.
        ASSERT_GE (expected.size(), 8u);
        // The file ends the line with the wheel at rest after its last event; a live output
        // keeps going, so that event has no counterpart yet.
        expectSameEvents (sent, expected);
        if (c.mode == 1)
        {
            // 0x92 is a note-on (0x90) on the third channel, as channels count from 0 in the
            // status byte. The velocity is copied from the event itself, so it is not checked
            // here.
            EXPECT_EQ (sent.front().bytes, (std::vector<juce::uint8> { 0x92, 38, sent.front().bytes[2] }));  // channel 3, note 38
            EXPECT_EQ (sent.size(), 16u);  // eight hits, each with its note-off
        }
    }
}

// A project saved before the MIDI output existed opens with it off.
TEST_F (HostTest, AnOlderProjectOpensWithMidiOutOff)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto xml = pluginState (state);
    ASSERT_NE (xml, nullptr);
    for (auto* param = xml->getFirstChildElement(); param != nullptr;)
    {
        // Fetched before the removal, since removeChildElement with true deletes the element and
        // its link to the next one.
        auto* next = param->getNextElement();
        if (param->getStringAttribute ("id").startsWith ("midi"))
            xml->removeChildElement (param, true);
        param = next;
    }
    xml->setAttribute ("schema", 3);

    // Turned on after the state was taken, so that "Off" below can only come from the restore.
    // Without this the test would pass on the starting value even if parameters absent from the
    // state were left alone.
    setPlain (*plugin, "MIDI Out", 3, 0, 3);
    const auto older = withPluginState (state, *xml);
    plugin->setStateInformation (older.getData(), (int) older.getSize());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (findParameter (*plugin, "MIDI Out")->getCurrentValueAsText(), "Off");
    EXPECT_EQ (findParameter (*plugin, "MIDI Hit Channel")->getCurrentValueAsText(), "10");
}
