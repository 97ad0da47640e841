// Loads the built LV2 bundle the way an LV2 host does and checks the parameter values the host
// receives: LV2 hosts know a parameter's value only from the patch:Set messages the plug-in sends.
#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include "MidiOutSupport.h"

#include <dlfcn.h>

#include <map>
#include <regex>

namespace
{
// The folder that contains the binary is the bundle. dsp.ttl is read from it, and its path is
// given to the plug-in on instantiation.
const juce::File bundleDir = juce::File (TINDRAL_LV2_BINARY).getParentDirectory();
// A parameter's URI is the plug-in's URI, a colon and the parameter id. run() builds such URIs to
// send values and strips this prefix from those it receives.
const juce::String paramPrefix = juce::String (TINDRAL_LV2_URI) + ":";

// Gives each URI a number equal to its position plus one, since LV2 reserves 0 for "no URID". The
// third URI mapped gets 3 and is found again at uris[2]. Entries are only ever appended, so a
// number stays valid for the life of the map.
struct UridMap
{
    std::vector<std::string> uris;

    LV2_URID map (const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i + 1;
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    // at() throws for a number that was never given out. That includes 0, where the unsigned
    // subtraction wraps to a huge index.
    const std::string& unmap (LV2_URID urid) const { return uris.at (urid - 1); }

    // Holds a pointer to this object, so the map must stay where it is and outlive the instances
    // that were given the feature. A copy would still map into the original.
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
};

// The port indices by symbol, read from the bundle's Turtle as a host reads them.
std::map<std::string, uint32_t> portIndices()
{
    const auto ttl = bundleDir.getChildFile ("dsp.ttl").loadFileAsString().toStdString();
    std::map<std::string, uint32_t> result;
    // Matches only brackets with no other brackets inside, so each match is one innermost Turtle
    // block.
    const std::regex port (R"(\[([^\[\]]*)\])");
    const std::regex symbol (R"(lv2:symbol \"([^\"]+)\")"), index (R"(lv2:index (\d+))");
    for (auto it = std::sregex_iterator (ttl.begin(), ttl.end(), port); it != std::sregex_iterator(); ++it)
    {
        const auto block = (*it)[1].str();
        std::smatch s, i;
        // Both the symbol and the index have to be in the same block, which skips blocks that do
        // not describe a port.
        if (std::regex_search (block, s, symbol) && std::regex_search (block, i, index))
            result[s[1].str()] = (uint32_t) std::stoul (i[1].str());
    }
    return result;
}

// One plug-in instance with its ports connected, run in 256-sample blocks.
class Lv2Instance
{
public:
    static constexpr uint32_t blockSize = 256;

    // Opens the library, instantiates the plug-in, connects its ports and activates it, in the
    // order LV2 prescribes. Each failed step returns early and leaves handle null, so tests check
    // valid() before anything else.
    explicit Lv2Instance (UridMap& urids) : uris (urids)
    {
        library = dlopen (TINDRAL_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        auto* entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr)
            return;

        blockLength = (int32_t) blockSize;
        // The option points at blockLength and does not contain it, which is why that value and
        // this array are members and not locals.
        options[0] = { LV2_OPTIONS_INSTANCE, 0, uris.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                       uris.map (LV2_ATOM__Int), &blockLength };
        // An entry with key 0 and no value ends the option list.
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        const LV2_Feature mapFeature { LV2_URID__map, &uris.feature };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
        const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        // LV2 expects the bundle path to end with a separator. The temporary string lives until
        // the call returns.
        handle = descriptor->instantiate (descriptor, 48000.0, (bundleDir.getFullPathName() + "/").toRawUTF8(), features);
        if (handle == nullptr)
            return;

        // at() throws when the Turtle lacks one of these symbols. Arrays 0 and 1 are the inputs, 2
        // and 3 the outputs. The ports keep these addresses for the whole life of the instance, so
        // the buffers must not be reallocated.
        const auto ports = portIndices();
        descriptor->connect_port (handle, ports.at ("audio_in_1"), audio[0].data());
        descriptor->connect_port (handle, ports.at ("audio_in_2"), audio[1].data());
        descriptor->connect_port (handle, ports.at ("audio_out_1"), audio[2].data());
        descriptor->connect_port (handle, ports.at ("audio_out_2"), audio[3].data());
        descriptor->connect_port (handle, ports.at ("in"), input.data());
        descriptor->connect_port (handle, ports.at ("out"), output.data());
        descriptor->connect_port (handle, ports.at ("latency"), &latency);
        descriptor->connect_port (handle, ports.at ("freeWheeling"), &freeWheeling);
        descriptor->connect_port (handle, ports.at ("enabled"), &enabled);
        descriptor->activate (handle);
        // May be null when the plug-in offers no state extension. valid() covers that, since
        // store() and the restoring methods call through it unchecked.
        state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    }

    ~Lv2Instance()
    {
        // The instance's code lives in the library, so it is shut down completely before dlclose.
        // Both tests are needed because the constructor can stop after any step.
        if (handle != nullptr)
        {
            descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }
        if (library != nullptr)
            dlclose (library);
    }

    bool valid() const { return handle != nullptr && state != nullptr; }

    // Runs one block with the given parameter values sent in, and returns the values the plug-in
    // reported, by parameter id.
    std::map<std::string, float> run (const std::map<std::string, float>& send = {})
    {
        // The input sequence is rebuilt from the start of the buffer for every block, so values
        // sent earlier are not sent twice. With nothing to send, the plug-in still gets a valid
        // empty sequence.
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &uris.feature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), input.size() * sizeof (input[0]));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [id, value] : send)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, uris.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, uris.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, uris.map ((paramPrefix + id).toRawUTF8()));
            lv2_atom_forge_key (&forge, uris.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            // Closes the object. Without it the next event would be counted into this one's size.
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        // Before a run the host states the port's capacity in the size field: 65536 bytes less the
        // 8-byte atom header, 65528. The plug-in replaces it with the size of what it wrote, so it
        // has to be set again for each block.
        out->atom.size = (uint32_t) (output.size() * sizeof (output[0]) - sizeof (LV2_Atom));
        out->atom.type = 0;
        descriptor->run (handle, blockSize);

        std::map<std::string, float> reported;
        const auto set = uris.map (LV2_PATCH__Set), floatType = uris.map (LV2_ATOM__Float);
        // Holds the events of the latest block only, so callers collect them before running the
        // next one.
        midiSent.clear();
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type == uris.map (LV2_MIDI__MidiEvent))
            {
                const auto* bytes = reinterpret_cast<const juce::uint8*> (LV2_ATOM_BODY_CONST (&event->body));
                midiSent.push_back ({ event->time.frames, { bytes, bytes + event->body.size } });
                continue;
            }
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            // The type is tested first because otype exists only in an object atom.
            if (event->body.type != uris.map (LV2_ATOM__Object) || object->body.otype != set)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, uris.map (LV2_PATCH__property), &property, uris.map (LV2_PATCH__value), &value, 0);
            // Skips messages that lack either part or carry something other than a float, whose
            // body could not be read as one below.
            if (property == nullptr || value == nullptr || value->type != floatType)
                continue;
            // Turns the URI back into an id, so the prefix followed by "mix" gives "mix". If a
            // parameter is reported twice in a block, the later value stays.
            const auto uri = juce::String (uris.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body));
            reported[uri.fromFirstOccurrenceOf (paramPrefix, false, false).toStdString()] =
                reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
        return reported;
    }

    // Runs one block of audio; the MIDI it sent is in `midiSent`, at frames within the block.
    void play (const float* left, const float* right)
    {
        // Reads exactly blockSize samples from each pointer, so a shorter last block has to be
        // padded by the caller.
        std::copy (left, left + blockSize, audio[0].begin());
        std::copy (right, right + blockSize, audio[1].begin());
        run();
    }

    std::vector<midiout::TimedEvent> midiSent;
    float reportedLatency() const { return latency; }

    // The plug-in's own stored state, by parameter id.
    std::pair<juce::String, std::map<std::string, float>> store()
    {
        // The save callback is a plain C function pointer and cannot capture, so the result
        // travels through the handle. The size includes the terminating zero, hence the - 1. Each
        // call replaces the text, so the last string stored is the one returned.
        struct Stored { UridMap& uris; juce::String text; } stored { uris, {} };
        state->save (handle,
                     [] (LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
                         static_cast<Stored*> (h)->text = juce::String::fromUTF8 (static_cast<const char*> (value), (int) size - 1);
                         return (LV2_State_Status) LV2_STATE_SUCCESS;
                     },
                     &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);

        // The text is base64 of the same binary XML a host state block holds. If it does not
        // decode to XML, the map stays empty and the caller's comparison fails.
        juce::MemoryBlock block;
        block.fromBase64Encoding (stored.text);
        std::map<std::string, float> values;
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id").toStdString()] = (float) param->getDoubleAttribute ("value");
        return { stored.text, values };
    }

    // Restores a stored state, or selects a factory program, as a host does.
    void restore (const juce::String& stateText) { retrieveWith ("StateString", stateText.toRawUTF8(), stateText.getNumBytesAsUTF8() + 1, LV2_ATOM__String); }
    // The address of the parameter is enough, because the plug-in fetches the value within this
    // call.
    void selectProgram (int32_t index) { retrieveWith ("Program", &index, sizeof (index), LV2_ATOM__Int); }

private:
    void retrieveWith (const char* key, const void* data, size_t size, const char* type)
    {
        // Offers the plug-in a single entry. The retrieve callback answers other keys with
        // nullptr, meaning not stored, so a program selection carries no state text and a state
        // restore carries no program.
        struct Entry { LV2_URID key, type; const void* data; size_t size; } entry { uris.map ((paramPrefix + key).toRawUTF8()), uris.map (type), data, size };
        state->restore (handle,
                        [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
                            const auto* e = static_cast<const Entry*> (h);
                            if (key != e->key)
                                return nullptr;
                            *size = e->size;
                            *type = e->type;
                            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                            return e->data;
                        },
                        &entry, 0, nullptr);
    }

    UridMap& uris;
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    const LV2_State_Interface* state = nullptr;
    int32_t blockLength = 0;
    LV2_Options_Option options[2] {};
    std::array<std::array<float, blockSize>, 4> audio {};
    // 64-bit elements give the buffer the 8-byte alignment atoms need. 8192 of them make 65536
    // bytes for each direction.
    std::vector<uint64_t> input = std::vector<uint64_t> (8192);
    std::vector<uint64_t> output = std::vector<uint64_t> (8192);
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};

// Counts lines that read exactly like this once trimmed, so it depends on how the bundle's Turtle
// is laid out and not only on its meaning.
int parameterCount()
{
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines (bundleDir.getChildFile ("dsp.ttl").loadFileAsString()))
        count += line.trim() == "a lv2:Parameter ;" ? 1 : 0;
    return count;
}

// Every parameter reported, each with the value the plug-in itself stores.
void expectHostSeesStoredValues (const std::map<std::string, float>& reported, const std::map<std::string, float>& stored,
                                 const char* when)
{
    // The count catches a declared parameter that was not reported, even if the stored state does
    // not list it either. The loop then compares the values.
    EXPECT_EQ ((int) reported.size(), parameterCount()) << when;
    for (const auto& [id, value] : stored)
    {
        const auto it = reported.find (id);
        ASSERT_NE (it, reported.end()) << id << " not reported " << when;
        // The tolerance grows with the value: 0.0001 up to a magnitude of 1, and 0.24 for a value
        // of 2400, since large floats do not survive the trip through text to a fixed number of
        // decimals.
        EXPECT_NEAR (it->second, value, 1e-4f * std::max (1.0f, std::abs (value))) << id << " " << when;
    }
}

// The map belongs to the fixture, so it outlives the instances in the test bodies that hold a
// reference to it.
struct Lv2HostTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    UridMap uris;
};
} // namespace

TEST_F (Lv2HostTest, HostReceivesEveryValueOnStartProgramAndRestore)
{
    Lv2Instance plugin (uris);
    ASSERT_TRUE (plugin.valid());
    ASSERT_GT (parameterCount(), 100);

    expectHostSeesStoredValues (plugin.run(), plugin.store().second, "after instantiation");

    // A value the plug-in changes itself reaches the host too, and nothing else is sent again.
    plugin.selectProgram (7);
    expectHostSeesStoredValues (plugin.run(), plugin.store().second, "after a program load");
    // Nothing has changed since the previous block, so reporting must be driven by changes and not
    // repeated every block.
    EXPECT_TRUE (plugin.run().empty()) << "values sent again without a change";

    const auto sent = plugin.run ({ { "limitOn", 1.0f }, { "mix", 80.0f }, { "threshold", -30.0f } });
    EXPECT_TRUE (sent.empty()) << "the host's own values echoed back";
    const auto [stateText, storedValues] = plugin.store();
    // Shows that the values did arrive. Without this, a plug-in that ignored the messages would
    // also pass the check for no echo.
    ASSERT_EQ (storedValues.at ("limitOn"), 1.0f);
    ASSERT_EQ (storedValues.at ("mix"), 80.0f);

    Lv2Instance reopened (uris);
    ASSERT_TRUE (reopened.valid());
    // Takes the start-up report out of the way, so that the full set expected after the restore
    // can only come from the restore.
    reopened.run();
    reopened.restore (stateText);
    expectHostSeesStoredValues (reopened.run(), storedValues, "after a state restore");
}

// The MIDI output port carries the hits as the renderer places them.
TEST_F (Lv2HostTest, MidiOutputPortSendsTheRenderersHits)
{
    using namespace midiout;
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto drums = folder.getFile().getChildFile ("drums.wav");
    const auto loop = testaudio::drumLoop();
    writeFloatWav (drums, loop);
    // Mode 1 and pitch mode 2 are the settings of the VST3 test's "hits" case. The 16 events are
    // eight hits with a note-off each.
    const auto expected = renderedEvents (folder.getFile(), drums, 1, 2);
    ASSERT_EQ (expected.size(), 16u);

    Lv2Instance plugin (uris);
    ASSERT_TRUE (plugin.valid());
    // LV2 takes values in the parameter's own unit, so note 38 and channel 3 go in as they are,
    // unlike the normalised values of the VST3 test.
    plugin.run ({ { "midiOut", 1.0f }, { "midiHitNote", 38.0f }, { "midiHitChannel", 3.0f } });
    // The latency follows the setting on the message thread; the host restarts the plug-in then.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    // The latency port is only written while the plug-in runs, so another block is needed before
    // the new value can be read.
    plugin.run();
    const int latency = juce::roundToInt (plugin.reportedLatency());
    ASSERT_GT (latency, 0);

    // Whatever the first blocks sent, the hits start with the loop: the loop begins after a
    // second of silence, and the events are compared from there.
    std::vector<float> silence (Lv2Instance::blockSize, 0.0f);
    const int lead = (int) midiRate;
    std::vector<TimedEvent> sent;
    for (int start = 0; start < lead + loop.getNumSamples() + latency + (int) midiRate; start += (int) Lv2Instance::blockSize)
    {
        std::vector<float> left (Lv2Instance::blockSize), right (Lv2Instance::blockSize);
        for (int i = 0; i < (int) Lv2Instance::blockSize; ++i)
        {
            // Position within the loop. It is negative during the lead and past the end during the
            // tail, and both become silence.
            const int at = start + i - lead;
            left[(size_t) i] = at >= 0 && at < loop.getNumSamples() ? loop.getSample (0, at) : 0.0f;
            right[(size_t) i] = at >= 0 && at < loop.getNumSamples() ? loop.getSample (1, at) : 0.0f;
        }
        plugin.play (left.data(), right.data());
        // Taking off the latency and the lead puts events on the loop's timeline. With a lead of
        // 48000 and a latency of 240, frame 200 of the block starting at 48128 becomes 88.
        for (const auto& e : plugin.midiSent)
            sent.push_back ({ start + e.position - latency - lead, e.bytes });
    }
    std::sort (sent.begin(), sent.end());
    expectSameEvents (sent, expected);
}
