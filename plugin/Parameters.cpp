/*
 * Defines the parameters the host sees and the text their values are shown as. createLayout fills
 * a Layout with the global controls, then one block per layer from addLayer, then the output
 * chain, pitch and MIDI settings. Each parameter takes its range from floatRange or plain limits,
 * and its readout from a paramText function. The ids are the link to the rest of the plug-in:
 * loadPreset writes to the same strings, with layerParamId building the layer ones in both places.
 */
#include "plugin/Parameters.h"

#include "dsp/library/LibraryTable.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace
{
// JUCE orders Audio Unit parameters by this hint, so a parameter added in a later release needs a
// higher one to come after those already published.
constexpr int versionHint = 1;

using TextFunction = juce::String (*) (float);

// Rounds halves to even, as the readouts expect (2.5 % reads "2 %").
int roundHalfEven (float value) { return (int) std::nearbyint (value); }

// The shortest form of a number with at most six significant digits ("80", "-21.5"), always
// with a decimal point whatever the host's locale.
juce::String shortNumber (double value)
{
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text << std::setprecision (6) << value;
    return text.str();
}

juce::NormalisableRange<float> floatRange (float minimum, float maximum, float skewCentre)
{
    // An interval of 0 means no snapping: values are continuous.
    juce::NormalisableRange<float> range (minimum, maximum, 0.0f);
    // JUCE raises the 0 to 1 proportion to the power of skew, so this puts skewCentre at the
    // middle of the control. For an attack of 0.1 to 1000 ms centred on 30, the proportion is
    // about 0.0299 and the skew about 0.197. The centre must lie strictly between the limits; 0
    // leaves the range linear.
    if (skewCentre > 0.0f)
        range.skew = (float) (std::log (0.5) / std::log ((skewCentre - minimum) / (maximum - minimum)));
    return range;
}

// An on/off parameter that always reads back as exactly 0 or 1. JUCE's switch keeps whatever
// in-between value a host sends (0.3 reads back as 0.3 while it means "off"); a host that saves,
// compares or restores it would then see a value the plug-in does not use.
class SwitchParameter : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

private:
    // get() is true from 0.5 upwards, so 0.5 reads back as 1.
    float getValue() const override { return get() ? 1.0f : 0.0f; }
};

struct Layout
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    void addFloat (const juce::String& id, const juce::String& name, float minimum, float maximum,
                   float defaultValue, float skewCentre, TextFunction text)
    {
        // The text function is captured as a plain pointer; JUCE's maximum text length is ignored.
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, versionHint }, name, floatRange (minimum, maximum, skewCentre), defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                [text] (float value, int) { return text (value); })));
    }

    void addInt (const juce::String& id, const juce::String& name, int minimum, int maximum, int defaultValue,
                 TextFunction text = nullptr)
    {
        // With no text function the attributes stay as they are and JUCE shows the bare number.
        auto attributes = juce::AudioParameterIntAttributes();
        if (text != nullptr)
            attributes = attributes.withStringFromValueFunction ([text] (int value, int) { return text ((float) value); });
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, versionHint }, name,
                                                               minimum, maximum, defaultValue, attributes));
    }

    void addBool (const juce::String& id, const juce::String& name, bool defaultValue)
    {
        layout.add (std::make_unique<SwitchParameter> (juce::ParameterID { id, versionHint }, name, defaultValue));
    }

    void addChoice (const juce::String& id, const juce::String& name, const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, versionHint }, name,
                                                                  choices, defaultIndex));
    }
};

// The order matches Preset::character, which loadPreset writes as an index.
const juce::StringArray characterChoices { "Velvet", "Crisp", "Haze" };

// Keeps the library's order, so a choice index is also a row number in tdr::textures; presets rely
// on this when they write "tex".
juce::StringArray soundNames()
{
    juce::StringArray names;
    for (const auto& row : tdr::textures)
        names.add (row.name);
    return names;
}

void addLayer (Layout& l, int n, const juce::StringArray& sounds)
{
    using namespace paramText;
    const auto id = [n] (const char* key) { return layerParamId (n, key); };
    const auto name = [n] (const char* suffix) { return "Layer " + juce::String (n) + " " + suffix; };
    // One starting sound per layer, read at n - 1: a further layer needs an entry here.
    constexpr int defaultSound[] = { 0, 6, 32 };

    // Only the first layer starts switched on.
    l.addBool (id ("on"), name ("On"), n == 1);
    l.addBool (id ("solo"), name ("Solo"), false);
    l.addChoice (id ("tex"), name ("Sound"), sounds, defaultSound[n - 1]);
    l.addFloat (id ("level"), name ("Level"), 0.0f, 100.0f, 70.0f, 0.0f, percent);
    l.addBool (id ("adsr"), name ("ADSR"), false);
    l.addFloat (id ("attack"), name ("Attack"), 0.1f, 1000.0f, 2.0f, 30.0f, time);
    l.addFloat (id ("decay"), name ("Decay"), 5.0f, 3000.0f, 180.0f, 250.0f, time);
    l.addFloat (id ("sustain"), name ("Sustain"), 0.0f, 100.0f, 40.0f, 0.0f, percent);
    l.addFloat (id ("release"), name ("Release"), 5.0f, 5000.0f, 250.0f, 400.0f, time);
    l.addInt (id ("oct"), name ("Octave"), -2, 2, 0);
    l.addInt (id ("transpose"), name ("Transpose"), -24, 24, 0, semitones);
    l.addFloat (id ("fine"), name ("Fine"), -100.0f, 100.0f, 0.0f, 0.0f, cents);
    l.addFloat (id ("tightness"), name ("Tightness"), 5.0f, 99.0f, 75.0f, 0.0f, percent);
    l.addFloat (id ("pitchLock"), name ("Pitch Lock"), 0.0f, 100.0f, 55.0f, 0.0f, percent);
    l.addFloat (id ("snap"), name ("Snap"), 0.0f, 100.0f, 45.0f, 0.0f, percent);
    // Uses hertz, so a layer reads "2400 Hz" where the global tone control reads "2.4 kHz".
    l.addFloat (id ("tone"), name ("Tone"), 250.0f, 7500.0f, 2400.0f, 2000.0f, hertz);
    l.addFloat (id ("distance"), name ("Distance"), 0.0f, 100.0f, 35.0f, 0.0f, percent);
    l.addFloat (id ("width"), name ("Width"), 0.0f, 200.0f, 125.0f, 0.0f, percent);
    l.addFloat (id ("low"), name ("low"), -12.0f, 12.0f, 0.0f, 0.0f, decibel);
    l.addFloat (id ("mid"), name ("mid"), -12.0f, 12.0f, 0.0f, 0.0f, decibel);
    l.addFloat (id ("high"), name ("high"), -12.0f, 12.0f, 0.0f, 0.0f, decibel);
    l.addBool (id ("track"), name ("Track input pitch"), false);
    l.addBool (id ("user"), name ("Use user sample"), false);
    l.addInt (id ("root"), name ("User sample root note"), 24, 96, 60);
    l.addChoice (id ("character"), name ("Character"), characterChoices, 0);
}
} // namespace

// Layer 2 with the key "tone" gives "l2tone".
juce::String layerParamId (int layer, const char* key)
{
    return "l" + juce::String (layer) + key;
}

namespace paramText
{
juce::String percent (float value) { return juce::String (roundHalfEven (value)) + " %"; }

juce::String tone (float value)
{
    // The test comes before rounding, so 999.6 still goes to hertz and reads "1000 Hz".
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 1) + " kHz";
    return hertz (value);
}

juce::String hertz (float value) { return juce::String (roundHalfEven (value)) + " Hz"; }
juce::String decibel (float value) { return juce::String (value, 1) + " dB"; }

juce::String gate (float value)
{
    if (value < 0.5f)
        return "Off";
    // Maps the 0 to 100 control onto decibels: 30 gives 11.1 - 40 = -28.9 dB and 100 gives -3 dB,
    // the highest it can show.
    return shortNumber (std::min (value, 100.0f) * 37.0 / 100.0 - 40.0) + " dB";
}

juce::String semitones (float value) { return juce::String (roundHalfEven (value)) + " st"; }

juce::String time (float value)
{
    // Precision follows size: 2200 reads "2.20 s", 180 reads "180 ms" and 2 reads "2.0 ms".
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 2) + " s";
    if (value < 10.0f)
        return juce::String (value, 1) + " ms";
    return shortNumber (value) + " ms";
}

juce::String cents (float value) { return juce::String (value, 1) + " ct"; }
juce::String wholeCents (float value) { return juce::String (roundHalfEven (value)) + " ct"; }
juce::String ratio (float value) { return juce::String (value, 1) + ":1"; }

juce::String midiNote (float value)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Clamped before use, so the index into names cannot be negative.
    const int note = juce::jlimit (0, 127, roundHalfEven (value));
    // Note 36 gives 36 % 12 = 0 and 36 / 12 - 1 = 2, so it reads "C2 (36)"; note 60 is C4.
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1) + " (" + juce::String (note) + ")";
}
} // namespace paramText

// The order of the calls sets the order of JUCE's parameter list.
juce::AudioProcessorValueTreeState::ParameterLayout TindralProcessor::createLayout()
{
    using namespace paramText;
    Layout l;

    l.addFloat ("shadow", "Shadow", 0.0f, 100.0f, 55.0f, 0.0f, percent);
    l.addFloat ("tightness", "Tightness", 5.0f, 99.0f, 75.0f, 0.0f, percent);
    l.addFloat ("pitchLock", "Pitch Lock", 0.0f, 100.0f, 55.0f, 0.0f, percent);
    l.addFloat ("snap", "Snap Attack", 0.0f, 100.0f, 45.0f, 0.0f, percent);
    l.addFloat ("tone", "Color Tone", 250.0f, 7500.0f, 2400.0f, 2000.0f, tone);
    l.addFloat ("distance", "Distance", 0.0f, 100.0f, 35.0f, 0.0f, percent);
    l.addFloat ("width", "Stereo Width", 0.0f, 200.0f, 125.0f, 0.0f, percent);
    l.addFloat ("mix", "Mix", 0.0f, 100.0f, 100.0f, 0.0f, percent);
    l.addFloat ("output", "Output", -12.0f, 6.0f, 0.0f, 0.0f, decibel);
    l.addBool ("gainMatch", "Gain Match", true);
    l.addBool ("delta", "Delta (shadow solo)", false);
    l.addFloat ("threshold", "Threshold", -60.0f, -6.0f, -44.0f, 0.0f, decibel);
    l.addBool ("layerMode", "Independent layer processing", true);
    l.addFloat ("ghostGate", "Ghost Gate", 0.0f, 100.0f, 0.0f, 0.0f, gate);
    l.addInt ("bendRange", "MIDI Bend Range", 0, 24, 2, semitones);

    // Built once, as the layers all choose from the same library.
    const auto sounds = soundNames();
    for (int n = 1; n <= numLayers; ++n)
        addLayer (l, n, sounds);

    l.addBool ("compOn", "Compressor", false);
    l.addFloat ("compAmt", "Compressor Amount", 0.0f, 100.0f, 40.0f, 0.0f, percent);
    l.addBool ("clipOn", "Clipper", false);
    l.addFloat ("clipDrive", "Clipper Drive", 0.0f, 12.0f, 3.0f, 0.0f, decibel);
    l.addBool ("satOn", "Saturator", false);
    l.addFloat ("satDrive", "Saturation Drive", 0.0f, 18.0f, 3.0f, 0.0f, decibel);
    l.addFloat ("satMix", "Saturation Mix", 0.0f, 100.0f, 30.0f, 0.0f, percent);
    l.addBool ("limitOn", "Limiter", false);
    l.addFloat ("limitCeil", "Limiter Ceiling", -12.0f, -0.1f, -1.0f, 0.0f, decibel);
    l.addFloat ("limitRelease", "Limiter Release", 10.0f, 250.0f, 80.0f, 0.0f, time);
    // Starts on the third choice, "Notes (sync)".
    l.addChoice ("pitchMode", "Pitch Mode", { "Classic", "Glide", "Notes (sync)" }, 2);
    l.addFloat ("pitchSmooth", "Pitch Smoothing", 0.0f, 200.0f, 15.0f, 40.0f, time);
    l.addFloat ("pitchHold", "Note Hold", 0.0f, 100.0f, 35.0f, 0.0f, wholeCents);
    l.addFloat ("pitchGlide", "Note Glide", 0.0f, 300.0f, 0.0f, 60.0f, time);
    l.addFloat ("pitchLow", "Lowest Note", 40.0f, 400.0f, 45.0f, 100.0f, hertz);
    l.addFloat ("pitchHigh", "Highest Note", 200.0f, 2000.0f, 1100.0f, 800.0f, hertz);
    l.addFloat ("pitchSens", "Pitch Sensitivity", 0.0f, 100.0f, 50.0f, 0.0f, percent);
    l.addFloat ("compAttack", "Compressor Attack", 0.1f, 100.0f, 5.0f, 10.0f, time);
    l.addFloat ("compRelease", "Compressor Release", 10.0f, 1000.0f, 120.0f, 150.0f, time);
    l.addFloat ("compRatio", "Compressor Ratio", 1.5f, 20.0f, 4.0f, 4.0f, ratio);
    l.addChoice ("satMode", "Saturation Type", { "Soft", "Tape", "Tube" }, 0);
    // The indices match Preset::trigger, so the order of the choices has to stay the same.
    l.addChoice ("trigger", "Trigger", { "Envelope Wrap", "Transient Burst", "Tail Duck" }, 0);
    l.addChoice ("character", "Character", characterChoices, 0);
    l.addChoice ("midiOut", "MIDI Out", { "Off", "Hits", "Notes", "Hits + Notes" }, 0);
    l.addInt ("midiHitNote", "MIDI Hit Note", 0, 127, 36, paramText::midiNote);
    l.addInt ("midiHitChannel", "MIDI Hit Channel", 1, 16, 10);
    l.addInt ("midiNoteChannel", "MIDI Note Channel", 1, 16, 1);

    // The layout holds unique pointers and cannot be copied; as a member of l it is not moved
    // without asking.
    return std::move (l.layout);
}
