#include "FuzzSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace fuzzsupport
{
juce::File scratchFolder()
{
    // Kept for the whole process and removed when it exits, after every static has gone.
    static const auto* folder = []
    {
        auto* f = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("tindral-fuzz-" + juce::String ((int) getpid())));
        f->createDirectory();
        return f;
    }();
    static const int removal = std::atexit ([] { folder->deleteRecursively(); });
    juce::ignoreUnused (removal);
    return *folder;
}

TindralProcessor& processor()
{
    static TindralProcessor* shared = []
    {
        // The processor posts its latency updates to a message manager, as in a host. Both live
        // until the process ends: JUCE's own statics are gone by the time ours would be destroyed.
        juce::initialiseJuce_GUI();
        const auto folder = scratchFolder();
        auto* p = new TindralProcessor ({ folder.getChildFile ("presets"), folder.getChildFile ("settings.xml") });
        p->setPlayConfigDetails (2, 2, 48000.0, 512);
        p->prepareToPlay (48000.0, 512);
        return p;
    }();
    return *shared;
}

juce::File writeInput (const juce::String& name, const uint8_t* data, size_t size)
{
    const auto file = scratchFolder().getChildFile (name);
    FUZZ_CHECK (file.replaceWithData (data, size));
    return file;
}

void checkProcessor (TindralProcessor& p)
{
    // JUCE keeps a parameter's own value inside its range whatever it is given; the value the
    // state holds, which the next save writes, is ours to bring back into range.
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        const auto& id = ranged->getParameterID();
        FUZZ_CHECK (std::isfinite (p.parameters.getRawParameterValue (id)->load()));
        const auto node = p.parameters.state.getChildWithProperty ("id", id);
        FUZZ_CHECK (node.isValid() && node.hasProperty ("value"));
        const double stored = node.getProperty ("value");
        const auto& range = ranged->getNormalisableRange();
        FUZZ_CHECK (std::isfinite (stored));
        FUZZ_CHECK (stored >= range.start && stored <= range.end);
    }

    // Each layer keeps at most its installed one-shot and the one its last block played.
    p.collectRetiredSamples();
    FUZZ_CHECK (p.ownedSamples.size() <= 2 * (size_t) numLayers);
}

void playBriefly (TindralProcessor& p)
{
    constexpr int blockSize = 256;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 2; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = i < 32 ? 0.9f : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, -x);
        }
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                FUZZ_CHECK (std::isfinite (buffer.getSample (ch, i)));
    }
}

int initialise (void (*writeSeeds) (const char* folder))
{
    if (const char* folder = std::getenv ("TINDRAL_WRITE_SEEDS"); folder != nullptr && *folder != 0)
    {
        writeSeeds (folder);
        std::exit (0);
    }
    processor();
    return 0;
}

void writeSeed (const char* folder, const juce::String& name, const void* data, size_t size)
{
    const juce::File target = juce::File (juce::String (folder)).getChildFile (name);
    target.getParentDirectory().createDirectory();
    FUZZ_CHECK (target.replaceWithData (data, size));
}
} // namespace fuzzsupport
