/*
 * Builds the JSON text that describes one render from its options and its analysis. reportJson()
 * assembles a tree of juce::var values, with small builders for the levels, hits, notes and
 * settings, and turns it into text in one step at the end. Measured values pass through number(),
 * which rounds them and turns whatever JSON cannot hold into null. Positions are counted in
 * samples and divided by the analysis sample rate to give seconds. Nothing here keeps state
 * between calls.
 */
#include "tools/render/Report.h"

#include "plugin/FactoryPresets.h"
#include "tools/render/MidiExport.h"
#include "ui/NoteNames.h"

#include <cmath>
#include <limits>

namespace tdr::render
{
namespace
{
double rounded (double value, int decimals)
{
    // Scales, rounds and scales back: 1.23456 with 2 decimals becomes 123.456, then 123, then
    // 1.23.
    const double scale = std::pow (10.0, decimals);
    return std::round (value * scale) / scale;
}

juce::var number (double value, int decimals)
{
    // JSON has no infinity or NaN. An empty var is written as null, so the -infinity that
    // decibels() gives for silence ends up as null.
    return std::isfinite (value) ? juce::var (rounded (value, decimals)) : juce::var();
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The object is reference counted and the returned var takes hold of it, so it needs no
    // delete. Properties keep the order in which they are listed.
    auto* result = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        result->setProperty (name, value);
    return juce::var (result);
}

juce::var levels (const LevelMeter& meter)
{
    return object ({ { "peakDb", number (decibels (meter.peak()), 2) },
                     { "loudnessLufs", number (meter.loudness(), 2) } });
}

const char* detectorName (tdr::HitDetector detector)
{
    return detector == tdr::HitDetector::classic ? "classic" : "layers";
}

juce::var hitList (const Analysis& analysis)
{
    juce::Array<juce::var> hits;
    // Each hit carries both its time in seconds, rounded to a microsecond, and its exact sample
    // position, which rounding cannot shift.
    for (const auto& hit : analysis.hits)
        hits.add (object ({ { "time", number ((double) hit.position / analysis.sampleRate, 6) },
                            { "sample", juce::var ((juce::int64) hit.position) },
                            { "velocity", number (hit.velocity, 4) },
                            { "midiVelocity", midiVelocity (hit.velocity) },
                            { "detector", detectorName (hit.detector) } }));
    return hits;
}

juce::var noteList (const Analysis& analysis)
{
    juce::Array<juce::var> notes;
    for (const auto& note : analysis.notes)
        notes.add (object ({ { "start", number ((double) note.start / analysis.sampleRate, 6) },
                             { "end", number ((double) note.end / analysis.sampleRate, 6) },
                             { "note", note.note },
                             { "name", noteNames::fromMidi (note.note) },
                             { "velocity", number (note.velocity, 4) } }));
    return notes;
}

juce::var settingList (const Options& options, const Analysis& analysis)
{
    // Stays an empty var, and so null in the report, when the preset index is negative. Otherwise
    // the index must lie within tdr::presets.
    juce::var preset;
    if (options.preset >= 0)
        preset = object ({ { "index", options.preset },
                           { "name", juce::String (tdr::presets[(size_t) options.preset].name) } });

    auto* set = new juce::DynamicObject();
    // "set" holds what the options asked for, "parameters" the values the analysis recorded. An id
    // that is set twice keeps its last value.
    for (const auto& setting : options.settings)
        set->setProperty (setting.id, number (setting.value, 4));

    auto* parameters = new juce::DynamicObject();
    for (const auto& [id, value] : analysis.parameterValues)
        parameters->setProperty (id, number (value, 4));

    return object ({ { "preset", preset },
                     { "set", juce::var (set) },
                     { "parameters", juce::var (parameters) },
                     { "blockSize", options.blockSize },
                     { "tailSeconds", number (options.tailSeconds, 6) } });
}
} // namespace

double decibels (float level)
{
    // The logarithm is taken only of positive levels: 0.5 gives about -6.02, while 0 gives
    // -infinity.
    return level > 0.0f ? 20.0 * std::log10 ((double) level) : -std::numeric_limits<double>::infinity();
}

juce::String reportJson (const Options& options, const Analysis& analysis)
{
    // A sample rate of 0 makes the quotient infinite or NaN, which number() turns into null.
    const auto seconds = [&analysis] (juce::int64 samples) { return number ((double) samples / analysis.sampleRate, 6); };
    const auto report = object ({
        { "input", options.input == juce::File() ? juce::var ("built-in demo") : juce::var (options.input.getFullPathName()) },
        { "output", options.output.getFullPathName() },
        { "sampleRate", number (analysis.sampleRate, 3) },
        { "inputSeconds", seconds (analysis.inputLength) },
        { "renderedSeconds", seconds (analysis.timelineLength) },
        { "latency", object ({ { "samples", analysis.latencySamples }, { "seconds", seconds (analysis.latencySamples) } }) },
        { "thresholdDb", number (analysis.thresholdDb, 2) },
        { "levels", object ({ { "input", levels (analysis.input) }, { "output", levels (analysis.output) } }) },
        { "hits", hitList (analysis) },
        { "notes", noteList (analysis) },
        { "settings", settingList (options, analysis) },
    });
    return juce::JSON::toString (report, false, 6) + "\n";
}

} // namespace tdr::render
