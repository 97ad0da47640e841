// What the renderer sets on the processor (a factory preset, then each "--set") and the lists of
// presets and parameters it prints.
#include "tools/render/Renderer.h"

#include "plugin/FactoryPresets.h"
#include "tools/render/RendererCommon.h"

#include <vector>

namespace tdr::render
{
namespace
{
// Walks the processor's parameters and compares ids exactly, including case. Parameters that are
// not a RangedAudioParameter have no range to clamp to and are passed over. Returns null when
// nothing matches, which applySettings relies on for its check.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

// Used once the exact lookup has failed, so a match here differs from the request in case alone.
// Returns the id in its real spelling, or an empty string when there is nothing to suggest.
juce::String suggestParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID().equalsIgnoreCase (id))
                return ranged->getParameterID();
    return {};
}

juce::String rangeText (const juce::RangedAudioParameter& parameter)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        // A choice is set by its index, so the range runs from 0 to one below the number of
        // entries: three choices print as 0..2. Up to eight names are spelled out, while longer
        // lists would stretch the column too far.
        const auto last = choice->choices.size() - 1;
        auto text = "0.." + juce::String (last);
        if (choice->choices.size() <= 8)
            text << " (" << choice->choices.joinIntoString ("|") << ")";
        else
            text << " (choice index)";
        return text;
    }

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "0..1 (off|on)";

    const auto& range = parameter.getNormalisableRange();
    auto text = formatNumber (range.start) + ".." + formatNumber (range.end);
    if (parameter.getLabel().isNotEmpty())
        text << " " << parameter.getLabel();
    return text;
}

juce::String defaultText (const juce::RangedAudioParameter& parameter)
{
    // JUCE reports the default normalised to 0..1, so it is converted to the plain units that
    // "--set" takes. The parameter's own text follows in brackets only when it differs from the
    // bare number.
    const float normalised = parameter.getDefaultValue();
    const float plain = parameter.convertFrom0to1 (normalised);
    const auto shown = parameter.getText (normalised, 1024);
    const auto number = formatNumber (plain);
    return shown == number ? number : number + " (" + shown + ")";
}

// Lays rows of cells out in left-aligned columns, two spaces apart.
juce::String columns (const std::vector<juce::StringArray>& rows)
{
    // Two passes: the widest cell of each column is found first, then the rows are laid out. The
    // width list grows to the longest row, so rows may differ in length.
    std::vector<int> widths;
    for (const auto& row : rows)
    {
        widths.resize (std::max (widths.size(), (size_t) row.size()), 0);
        for (int c = 0; c < row.size(); ++c)
            widths[(size_t) c] = std::max (widths[(size_t) c], row[c].length());
    }

    juce::String text;
    for (const auto& row : rows)
    {
        juce::String line;
        // The last cell of a row gets no padding. With a widest cell of 4, a cell "ID" is padded
        // to 6 characters, which leaves the gap of two after the longest cell.
        for (int c = 0; c < row.size(); ++c)
            line << (c + 1 < row.size() ? row[c].paddedRight (' ', widths[(size_t) c] + 2) : row[c]);
        text << line.trimEnd() << "\n";
    }
    return text;
}

} // namespace

// Text that parses as a whole number is taken as an index and nothing else: an index out of range
// gives -1 without trying the names.
int findPreset (const juce::String& numberOrName)
{
    int index = -1;
    if (parseWholeNumber (numberOrName, index))
        return index >= 0 && index < tdr::numPresets ? index : -1;

    const auto name = numberOrName.trim();
    for (int i = 0; i < tdr::numPresets; ++i)
        if (name.equalsIgnoreCase (tdr::presets[(size_t) i].name))
            return i;
    return -1;
}


juce::String presetListText()
{
    std::vector<juce::StringArray> rows;
    for (int i = 0; i < tdr::numPresets; ++i)
    {
        const auto& preset = tdr::presets[(size_t) i];
        // The index is padded to two places so that 7 lines up under 12.
        rows.push_back ({ juce::String (i).paddedLeft (' ', 2), preset.name, juce::String ("[") + preset.category + "]" });
    }
    return columns (rows);
}

juce::String parameterListText (juce::AudioProcessor& processor)
{
    std::vector<juce::StringArray> rows;
    rows.push_back ({ "ID", "NAME", "RANGE", "DEFAULT" });
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            rows.push_back ({ ranged->getParameterID(), ranged->getName (1024), rangeText (*ranged), defaultText (*ranged) });
    return columns (rows);
}

// Works in three steps: check the ids, load the preset, then write the settings. The settings come
// last so that they win over what the preset chose.
juce::String applySettings (juce::AudioProcessor& processor, const Options& options, juce::StringArray& warnings)
{
    // Check every id first, so a typo does not leave a half-applied setup behind.
    for (const auto& setting : options.settings)
    {
        if (findParameter (processor, setting.id) == nullptr)
        {
            const auto suggestion = suggestParameter (processor, setting.id);
            return "unknown parameter id '" + setting.id + "'"
                   + (suggestion.isNotEmpty() ? " (did you mean '" + suggestion + "'?)" : juce::String (" (see --list-parameters)"));
        }
    }

    if (options.preset >= 0)
    {
        // Checked against the processor's own program count, and before anything has been changed.
        if (options.preset >= processor.getNumPrograms())
            return "preset number " + juce::String (options.preset) + " is out of range";
        processor.setCurrentProgram (options.preset);
    }

    for (const auto& setting : options.settings)
    {
        // Cannot be null here, because the first loop has already found each id. When an id is
        // given twice, the later value stands.
        auto* parameter = findParameter (processor, setting.id);
        const auto& range = parameter->getNormalisableRange();
        // Clamping happens in plain units, before the conversion to the 0..1 value the parameter
        // is set with. With a range of 0..10, a request for 12 becomes 10 and adds a warning.
        const float value = juce::jlimit (range.start, range.end, setting.value);
        if (value != setting.value)
            warnings.add (setting.id + "=" + formatNumber (setting.value) + " is outside " + formatNumber (range.start)
                          + ".." + formatNumber (range.end) + ", using " + formatNumber (value));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    return {};
}

} // namespace tdr::render
