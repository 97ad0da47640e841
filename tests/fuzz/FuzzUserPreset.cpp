// User preset files (*.tdrpreset): the user may drop anything into the preset folder.
#include "FuzzSupport.h"

#include "plugin/SampleState.h"

namespace
{
void writeSeeds (const char* folder)
{
    auto& p = fuzzsupport::processor();
    const auto file = fuzzsupport::scratchFolder().getChildFile ("seed.tdrpreset");

    // Each seed goes through saveUserPreset and is read back from disk, so it holds the exact
    // bytes a preset file would. The same scratch file is overwritten for each one.
    const auto writeCurrent = [&] (const char* name)
    {
        FUZZ_CHECK (p.saveUserPreset (file));
        juce::MemoryBlock text;
        FUZZ_CHECK (file.loadFileAsData (text));
        fuzzsupport::writeSeed (folder, name, text.getData(), text.getSize());
    };

    writeCurrent ("start-up");

    auto oneShot = std::make_unique<tdr::UserSample>();
    oneShot->sampleRate = 96000.0;
    oneShot->left = { 0.1f, -0.9f, 0.4f, 0.0f };
    oneShot->right = { 0.0f, 0.3f, -0.3f, 1.0f };
    // Layer numbers in ids count from 1 and sampleKey counts from 0, so sampleKey (0) goes with
    // l1user.
    p.parameters.state.setProperty (sampleKey (0), sampleblob::encode (*oneShot), nullptr);
    p.loadPreset (12);
    // Set after loadPreset so that loading the program cannot overwrite it.
    p.setParameterValue ("l1user", 1.0f);
    writeCurrent ("preset-12-with-one-shot");

    const char old[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMS schema=\"1\" theme=\"2\">"
                       "<PARAM id=\"width\" value=\"55\"/><PARAM id=\"l3tex\" value=\"160\"/></PARAMS>\n";
    // sizeof counts the terminating zero of the literal, which is not part of the file.
    fuzzsupport::writeSeed (folder, "schema-1", old, sizeof (old) - 1);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return fuzzsupport::initialise (writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = fuzzsupport::processor();
    const auto file = fuzzsupport::writeInput ("input.tdrpreset", data, size);
    if (p.loadUserPreset (file))
    {
        fuzzsupport::checkProcessor (p);
        fuzzsupport::playBriefly (p);
        // What loaded saves as a preset that loads again.
        FUZZ_CHECK (p.saveUserPreset (file));
        FUZZ_CHECK (p.loadUserPreset (file));
    }
    // Runs for rejected files too: a failed load must still leave all parameters finite and in
    // range.
    fuzzsupport::checkProcessor (p);
    return 0;
}
