// The user defaults file (settings.xml): read by every new instance and by the editor.
#include "FuzzSupport.h"

namespace
{
void writeSeeds (const char* folder)
{
    auto& p = fuzzsupport::processor();
    const auto file = p.userSettingsFile();

    p.setParameterValue ("pitchMode", 1.0f);
    p.setParameterValue ("pitchLow", 55.0f);
    p.parameters.state.setProperty (stateKeys::theme, 2, nullptr);
    FUZZ_CHECK (p.saveTooltipsEnabled (false));
    FUZZ_CHECK (p.saveUserDefaults());
    juce::MemoryBlock text;
    FUZZ_CHECK (file.loadFileAsData (text));
    fuzzsupport::writeSeed (folder, "saved", text.getData(), text.getSize());

    const char damaged[] = "<Other pitchHigh=\"1e39\" pitchHold=\"-5\" pitchSens=\"nan\" bendRange=\"12abc\" theme=\"99999999999\"/>";
    fuzzsupport::writeSeed (folder, "damaged", damaged, sizeof (damaged) - 1);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return fuzzsupport::initialise (writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = fuzzsupport::processor();
    const auto file = fuzzsupport::writeInput ("settings.xml", data, size);
    FUZZ_CHECK (file == p.userSettingsFile());

    p.applyUserDefaults();
    fuzzsupport::checkProcessor (p);

    // The editor reads the tooltip switch and writes it back; saving the defaults rewrites the file.
    const bool tooltips = p.tooltipsEnabled();
    FUZZ_CHECK (p.saveTooltipsEnabled (! tooltips));
    FUZZ_CHECK (p.tooltipsEnabled() == ! tooltips);
    FUZZ_CHECK (p.saveUserDefaults());
    FUZZ_CHECK (p.tooltipsEnabled() == ! tooltips);
    p.applyUserDefaults();
    fuzzsupport::checkProcessor (p);
    return 0;
}
