// The host's state block (setStateInformation): whatever a project file holds reaches us here.
#include "FuzzSupport.h"

#include "plugin/SampleState.h"

namespace
{
juce::MemoryBlock savedState (TindralProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void writeSeeds (const char* folder)
{
    using fuzzsupport::writeSeed;
    auto& p = fuzzsupport::processor();

    auto block = savedState (p);
    writeSeed (folder, "fresh", block.getData(), block.getSize());

    // Values outside their ranges, as a damaged or hand-edited project holds them.
    auto damaged = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    const std::pair<const char*, const char*> outOfRange[] { { "tightness", "400" }, { "mix", "-5" },
                                                             { "limitCeil", "1e30" }, { "l2tex", "9999" } };
    for (auto* param : damaged->getChildWithTagNameIterator ("PARAM"))
        for (const auto& [id, value] : outOfRange)
            if (param->getStringAttribute ("id") == id)
                param->setAttribute ("value", value);
    juce::MemoryBlock damagedBlock;
    juce::AudioProcessor::copyXmlToBinary (*damaged, damagedBlock);
    writeSeed (folder, "values-out-of-range", damagedBlock.getData(), damagedBlock.getSize());

    // Both slots filled, slot B active, a short one-shot on layer 2.
    auto oneShot = std::make_unique<tdr::UserSample>();
    oneShot->sampleRate = 22050.0;
    for (int i = 0; i < 24; ++i)
    {
        oneShot->left.push_back (0.5f * std::sin (0.7f * (float) i));
        oneShot->right.push_back (-0.25f);
    }
    p.parameters.state.setProperty (sampleKey (1), sampleblob::encode (*oneShot), nullptr);
    p.parameters.state.setProperty (sampleNameKey (1), "tick", nullptr);
    p.copyToOtherSlot();
    p.switchSlot (1);
    p.setParameterValue ("l2user", 1.0f);
    block = savedState (p);
    writeSeed (folder, "slots-and-one-shot", block.getData(), block.getSize());

    // A state from before independent layers: no schema, global sound settings only.
    const juce::String old = "<PARAMS preset=\"90\"><PARAM id=\"tightness\" value=\"40\"/><PARAM id=\"l2tex\" value=\"30\"/>"
                             "<PARAM id=\"l1oct\" value=\"-2\"/><PARAM id=\"mix\" value=\"nan\"/></PARAMS>";
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (old), block);
    writeSeed (folder, "schema-0", block.getData(), block.getSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return fuzzsupport::initialise (writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = fuzzsupport::processor();
    p.setStateInformation (data, (int) size);
    fuzzsupport::checkProcessor (p);

    // Whatever was restored plays, saves and restores again, and the other slot can be switched to.
    fuzzsupport::playBriefly (p);
    const auto block = savedState (p);
    p.setStateInformation (block.getData(), (int) block.getSize());
    p.switchSlot (1 - p.activeSlot);
    fuzzsupport::checkProcessor (p);
    return 0;
}
