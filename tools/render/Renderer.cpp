#include "tools/render/Renderer.h"

#include "plugin/AudioFileCheck.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "tools/render/MidiExport.h"
#include "tools/render/NoteFollower.h"
#include "tools/render/Plot.h"
#include "tools/render/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

namespace tdr::render
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Whole text must be a number; rejects "", "12abc", "nan" and "inf".
bool parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return false;

    char* end = nullptr;
    const double value = std::strtod (trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}

bool parseWholeNumber (const juce::String& text, int& result)
{
    double value = 0.0;
    if (! parseNumber (text, value) || value != std::floor (value) || std::abs (value) > 1.0e9)
        return false;

    result = (int) value;
    return true;
}

// 80 -> "80", 0.25 -> "0.25", -0.1 -> "-0.1"
juce::String formatNumber (double value)
{
    if (value == std::floor (value) && std::abs (value) < 1.0e15)
        return juce::String ((juce::int64) value);

    auto text = juce::String (value, 4);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    return text.trimCharactersAtEnd (".");
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    // Catches links and different spellings of the same path.
    std::error_code error;
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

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
    const float normalised = parameter.getDefaultValue();
    const float plain = parameter.convertFrom0to1 (normalised);
    const auto shown = parameter.getText (normalised, 1024);
    const auto number = formatNumber (plain);
    return shown == number ? number : number + " (" + shown + ")";
}

// Lays rows of cells out in left-aligned columns, two spaces apart.
juce::String columns (const std::vector<juce::StringArray>& rows)
{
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
        for (int c = 0; c < row.size(); ++c)
            line << (c + 1 < row.size() ? row[c].paddedRight (' ', widths[(size_t) c] + 2) : row[c]);
        text << line.trimEnd() << "\n";
    }
    return text;
}

juce::File* extraOutput (Options& options, const juce::String& option)
{
    for (const auto& extra : extraOutputs)
        if (option == extra.option)
            return &(options.*extra.file);
    return nullptr;
}

// Every output asked for, "-o" first, with the option that names it.
std::vector<std::pair<juce::String, juce::File>> requestedOutputs (const Options& options)
{
    std::vector<std::pair<juce::String, juce::File>> outputs { { "-o", options.output } };
    for (const auto& extra : extraOutputs)
        if (options.*extra.file != juce::File())
            outputs.push_back ({ extra.option, options.*extra.file });
    return outputs;
}

juce::String checkSingleOutputs (Options& options)
{
    if (! options.inputs.empty())
        options.input = options.inputs.front();

    if (options.output == juce::File())
        return "no output file given (use -o FILE.wav)";
    if (! options.output.hasFileExtension ("wav"))
        return "the output is written as WAV, so its name must end in .wav: " + options.output.getFullPathName();
    for (const auto& extra : extraOutputs)
    {
        const auto& file = options.*extra.file;
        if (file != juce::File() && ! file.hasFileExtension (extra.extensions))
            return juce::String (extra.option) + " needs a file name ending in ."
                   + juce::String (extra.extensions).upToFirstOccurrenceOf (";", false, false) + ": " + file.getFullPathName();
    }

    const auto outputs = requestedOutputs (options);
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& [option, file] = outputs[i];
        const auto what = option == "-o" ? juce::String ("the output file") : option;
        if (options.input != juce::File() && options.input == file)
            return what + " must not be the input file";
        if (options.midiFile != juce::File() && options.midiFile == file)
            return what + " must not be the MIDI file";
        for (size_t j = 0; j < i; ++j)
            if (outputs[j].second == file)
                return outputs[j].first + " and " + option + " name the same file";
    }
    return {};
}

juce::String checkBatchOutputs (const Options& options)
{
    if (options.output == juce::File())
        return "several inputs need an output folder (use -o FOLDER)";
    for (const auto& [option, folder] : requestedOutputs (options))
        if (folder.existsAsFile() || folder.hasFileExtension ("wav;mid;midi;json;png"))
            return "with several inputs " + option + " names a folder, not a file: " + folder.getFullPathName();
    return {};
}

//==============================================================================
// Demo pattern voices. Each adds its sound into the buffer from `start` on, cut at the buffer end.

double midiHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

void addKick (juce::AudioBuffer<float>& out, int start, double rate, float gain)
{
    const int length = std::min ((int) (0.45 * rate), out.getNumSamples() - start);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double hz = 48.0 + 130.0 * std::exp (-t / 0.03);
        phase += twoPi * hz / rate;
        const double body = std::sin (phase) * std::exp (-t / 0.2);
        const double click = 0.4 * std::exp (-t / 0.0015);
        const auto s = (float) (gain * (body + click));
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample (ch, start + i, s);
    }
}

void addSnare (juce::AudioBuffer<float>& out, int start, double rate, float gain, juce::Random& random)
{
    const int length = std::min ((int) (0.25 * rate), out.getNumSamples() - start);
    const double lowpassCoeff = std::exp (-twoPi * 1200.0 / rate);
    double low = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double noise = random.nextFloat() * 2.0 - 1.0;
        low = lowpassCoeff * low + (1.0 - lowpassCoeff) * noise;
        const double rattle = (noise - low) * std::exp (-t / 0.07);
        const double tone = std::sin (twoPi * 185.0 * t) * std::exp (-t / 0.05);
        const auto s = (float) (gain * (0.7 * rattle + 0.6 * tone));
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample (ch, start + i, s);
    }
}

void addHat (juce::AudioBuffer<float>& out, int start, double rate, float gain, float pan, juce::Random& random)
{
    const int length = std::min ((int) (0.06 * rate), out.getNumSamples() - start);
    const double lowpassCoeff = std::exp (-twoPi * 7000.0 / rate);
    double low = 0.0;
    const float left = gain * (1.0f - pan);
    const float right = gain * (1.0f + pan);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double noise = random.nextFloat() * 2.0 - 1.0;
        low = lowpassCoeff * low + (1.0 - lowpassCoeff) * noise;
        const auto s = (float) ((noise - low) * std::exp (-t / 0.012));
        out.addSample (0, start + i, left * s);
        if (out.getNumChannels() > 1)
            out.addSample (1, start + i, right * s);
    }
}

void addBass (juce::AudioBuffer<float>& out, int start, int length, double rate, int note, float gain)
{
    length = std::min (length, out.getNumSamples() - start);
    const double hz = midiHz (note);
    const double lowpassCoeff = std::exp (-twoPi * 380.0 / rate);
    const int attack = std::max (1, (int) (0.004 * rate));
    const int release = std::max (1, std::min (length / 2, (int) (0.03 * rate)));
    double low = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double saw = 2.0 * std::fmod (hz * t, 1.0) - 1.0;
        low = lowpassCoeff * low + (1.0 - lowpassCoeff) * saw;
        const double sub = std::sin (twoPi * hz * t);
        double env = 1.0;
        if (i < attack)
            env = (double) i / attack;
        else if (i > length - release)
            env = (double) (length - i) / release;
        const auto s = (float) (gain * env * (0.8 * sub + 0.9 * low));
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.addSample (ch, start + i, s);
    }
}
} // namespace

//==============================================================================
juce::String usageText()
{
    return "Usage: tindral-render [options] [input...] -o output.wav|FOLDER\n"
           "\n"
           "Renders audio files (WAV, AIFF or FLAC) through Tindral and writes WAV files; on request\n"
           "also what the plug-in detected: the hits and notes as MIDI files, a report and a plot.\n"
           "Without an input file it renders a built-in drum-and-bass demo pattern.\n"
           "\n"
           "Options:\n"
           "  -o, --output FILE     the WAV file to write (required; a folder for several inputs).\n"
           "                        It is written to a temporary file first and only replaces\n"
           "                        FILE once the render succeeded; so are the files below.\n"
           "  --preset N|NAME       load factory preset N (0.." + juce::String (tdr::numPresets - 1) + ") or the preset called NAME\n"
           "                        (case-insensitive); default: the plug-in's start-up sound\n"
           "  --set ID=VALUE        set a parameter to VALUE in its own units (dB, %, Hz, ms, choice\n"
           "                        index, 0/1 for switches); repeatable, applied after --preset.\n"
           "                        Values outside the range are clamped.\n"
           "  --midi FILE           play a standard MIDI file into the plug-in's MIDI input\n"
           "  --tail SECONDS        silence rendered after the input (default 1)\n"
           "  --rate HZ             sample rate of the demo (default 48000). An input file always\n"
           "                        renders at its own rate; --rate must then match it.\n"
           "  --block N             processing block size, " + juce::String (minBlockSize) + ".." + juce::String (maxBlockSize) + " (default 512)\n"
           "  --bits 16|24|32       output sample format; 32 writes floating point (default 24)\n"
           "  -q, --quiet           no progress bar and no summary line\n"
           "  --list-presets        print the factory presets and exit\n"
           "  --list-parameters     print the parameters (id, name, range, default) and exit\n"
           "  -h, --help            print this help and exit\n"
           "\n"
           "What the plug-in detected (none of these changes the rendered audio):\n"
           "  --hits-midi FILE.mid  a MIDI file with one note per detected hit, placed at the hit's\n"
           "                        sample, its velocity (1..127) the one the layers played the hit\n"
           "                        with. Channel 10, note 36 (C2, the General MIDI kick, which drum\n"
           "                        samplers answer to first), or the midiHitChannel and midiHitNote\n"
           "                        settings; each note lasts until the next hit, at most a sixteenth\n"
           "                        note. The same events as the plug-in's own MIDI output (midiOut).\n"
           "  --hits-note N         the hits' note number instead, 0..127 (38 for a snare, say)\n"
           "  --notes-midi FILE.mid a MIDI file of the notes the pitch tracker followed, channel 1\n"
           "                        (the midiNoteChannel setting).\n"
           "                        Pitch mode Notes: the tracker's own notes, each from its onset\n"
           "                        to its release. Classic and Glide: the pitch quantised to the\n"
           "                        nearest note, with pitch bends for the deviation (the file sets\n"
           "                        the bend range to 2 semitones). A note starts on the hit that\n"
           "                        began it; passing pitches under 40 ms (a kick's sweep, a slide)\n"
           "                        join the note they lead to.\n"
           "  --tempo BPM           tempo of the MIDI files, " + formatNumber (minTempo) + ".." + formatNumber (maxTempo) + " (default 120). The events land\n"
           "                        on their samples at any tempo; give your project's tempo so a\n"
           "                        program that imports by beats puts them in the same places.\n"
           "  --report FILE.json    the hits (time, velocity), notes, peak and loudness (LUFS) of the\n"
           "                        input and the output, the latency and every setting used\n"
           "  --plot FILE.png       a " + juce::String (plotWidth) + " x " + juce::String (plotHeight) + " picture: input and output over time on a\n"
           "                        decibel scale with the threshold, the hits, and the tracked\n"
           "                        pitch and notes on a note axis\n"
           "\n"
           "Several inputs:\n"
           "  Give several files, or folders (their WAV, AIFF and FLAC files in name order), and a\n"
           "  folder for -o: each input NAME renders to FOLDER/NAME.wav. --hits-midi, --notes-midi,\n"
           "  --report and --plot then name folders too, for NAME.hits.mid, NAME.notes.mid,\n"
           "  NAME.json and NAME.png. Missing folders are created. The sound library is built once\n"
           "  for the whole batch; a file that fails is reported and skipped, the others render.\n"
           "\n"
           "Mono inputs feed both channels; of inputs with more than two channels the first two are\n"
           "used. The output is stereo and lines up with the input (the plug-in's latency is\n"
           "compensated), and so do the times of the hits and notes.\n"
           "\n"
           "Exit status: 0 on success, 1 when a render failed (in a batch: any of them), 2 for a bad\n"
           "command line, 130 when interrupted.\n";
}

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

juce::String readCommandLine (int argc, const char* const* argv, juce::StringArray& args)
{
    args.clear();
    for (int i = 1; i < argc; ++i)
    {
        // JUCE's strings trust their bytes to be UTF-8 and would read past the end of anything else.
        if (! juce::CharPointer_UTF8::isValidString (argv[i], std::numeric_limits<int>::max()))
            return "argument " + juce::String (i) + " is not UTF-8 text";
        args.add (juce::CharPointer_UTF8 (argv[i]));
    }
    return {};
}

juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    options = Options {};
    bool helpRequested = false;
    bool optionsEnded = false;

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];

        if (optionsEnded || ! arg.startsWithChar ('-') || arg == "-")
        {
            if (arg == "-")
                return "reading from standard input is not supported";
            options.inputs.push_back (fileFromArgument (arg));
            continue;
        }

        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--name=value" is accepted as well as "--name value".
        juce::String inlineValue;
        bool hasInlineValue = false;
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        juce::String value;
        auto takeValue = [&]() -> bool
        {
            if (hasInlineValue)
            {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };

        auto flag = [&] (Options::Action action) -> juce::String
        {
            if (hasInlineValue)
                return arg + " takes no value";
            if (action == Options::Action::help)
                helpRequested = true;
            else if (options.action == Options::Action::render)
                options.action = action;
            return {};
        };

        if (arg == "-h" || arg == "--help")
        {
            if (auto problem = flag (Options::Action::help); problem.isNotEmpty())
                return problem;
        }
        else if (arg == "--list-presets")
        {
            if (auto problem = flag (Options::Action::listPresets); problem.isNotEmpty())
                return problem;
        }
        else if (arg == "--list-parameters")
        {
            if (auto problem = flag (Options::Action::listParameters); problem.isNotEmpty())
                return problem;
        }
        else if (arg == "-q" || arg == "--quiet")
        {
            if (hasInlineValue)
                return arg + " takes no value";
            options.quiet = true;
        }
        else if (arg == "-o" || arg == "--output" || arg == "--preset" || arg == "--set" || arg == "--midi"
                 || arg == "--tail" || arg == "--rate" || arg == "--block" || arg == "--bits" || arg == "--tempo"
                 || arg == "--hits-note" || extraOutput (options, arg) != nullptr)
        {
            if (! takeValue())
                return arg + " needs a value";

            if (arg == "-o" || arg == "--output")
            {
                if (value.trim().isEmpty())
                    return arg + " needs a file name";
                options.output = fileFromArgument (value);
            }
            else if (auto* file = extraOutput (options, arg))
            {
                if (value.trim().isEmpty())
                    return arg + " needs a file name";
                *file = fileFromArgument (value);
            }
            else if (arg == "--tempo")
            {
                if (! parseNumber (value, options.tempo) || options.tempo < minTempo || options.tempo > maxTempo)
                    return "--tempo must be from " + formatNumber (minTempo) + " to " + formatNumber (maxTempo) + " BPM, got '" + value + "'";
            }
            else if (arg == "--hits-note")
            {
                if (! parseWholeNumber (value, options.hitsNote) || options.hitsNote < 0 || options.hitsNote > 127)
                    return "--hits-note must be a MIDI note number from 0 to 127, got '" + value + "'";
            }
            else if (arg == "--midi")
            {
                if (value.trim().isEmpty())
                    return "--midi needs a file name";
                options.midiFile = fileFromArgument (value);
            }
            else if (arg == "--preset")
            {
                options.preset = findPreset (value);
                int number = 0;
                if (options.preset < 0 && parseWholeNumber (value, number))
                    return "preset number " + value.trim() + " is out of range (0.." + juce::String (tdr::numPresets - 1) + ")";
                if (options.preset < 0)
                    return "no factory preset is called '" + value + "' (see --list-presets)";
            }
            else if (arg == "--set")
            {
                const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
                const auto number = value.fromFirstOccurrenceOf ("=", false, false);
                if (! value.containsChar ('=') || id.isEmpty())
                    return "--set expects ID=VALUE, got '" + value + "'";
                double plain = 0.0;
                if (! parseNumber (number, plain))
                    return "--set " + id + ": '" + number + "' is not a number";
                options.settings.push_back ({ id, (float) plain });
            }
            else if (arg == "--tail")
            {
                if (! parseNumber (value, options.tailSeconds) || options.tailSeconds < 0.0 || options.tailSeconds > maxTailSeconds)
                    return "--tail must be a number of seconds from 0 to " + formatNumber (maxTailSeconds) + ", got '" + value + "'";
            }
            else if (arg == "--rate")
            {
                if (! parseNumber (value, options.sampleRate) || options.sampleRate < minSampleRate || options.sampleRate > maxSampleRate)
                    return "--rate must be from " + formatNumber (minSampleRate) + " to " + formatNumber (maxSampleRate) + " Hz, got '" + value + "'";
                options.sampleRateGiven = true;
            }
            else if (arg == "--block")
            {
                if (! parseWholeNumber (value, options.blockSize) || options.blockSize < minBlockSize || options.blockSize > maxBlockSize)
                    return "--block must be a whole number from " + juce::String (minBlockSize) + " to " + juce::String (maxBlockSize) + ", got '" + value + "'";
            }
            else if (arg == "--bits")
            {
                if (! parseWholeNumber (value, options.bitDepth) || (options.bitDepth != 16 && options.bitDepth != 24 && options.bitDepth != 32))
                    return "--bits must be 16, 24 or 32, got '" + value + "'";
            }
        }
        else
        {
            return "unknown option '" + arg + "'";
        }
    }

    if (helpRequested)
    {
        options.action = Options::Action::help;
        return {};
    }

    if (options.action != Options::Action::render)
        return {};

    options.batch = options.inputs.size() > 1
                    || std::any_of (options.inputs.begin(), options.inputs.end(), [] (const juce::File& f) { return f.isDirectory(); });
    return options.batch ? checkBatchOutputs (options) : checkSingleOutputs (options);
}

bool Options::wantsAnalysis() const
{
    return hitsMidi != juce::File() || notesMidi != juce::File() || report != juce::File() || plot != juce::File();
}

//==============================================================================
juce::String presetListText()
{
    std::vector<juce::StringArray> rows;
    for (int i = 0; i < tdr::numPresets; ++i)
    {
        const auto& preset = tdr::presets[(size_t) i];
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
        if (options.preset >= processor.getNumPrograms())
            return "preset number " + juce::String (options.preset) + " is out of range";
        processor.setCurrentProgram (options.preset);
    }

    for (const auto& setting : options.settings)
    {
        auto* parameter = findParameter (processor, setting.id);
        const auto& range = parameter->getNormalisableRange();
        const float value = juce::jlimit (range.start, range.end, setting.value);
        if (value != setting.value)
            warnings.add (setting.id + "=" + formatNumber (setting.value) + " is outside " + formatNumber (range.start)
                          + ".." + formatNumber (range.end) + ", using " + formatNumber (value));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    return {};
}

//==============================================================================
juce::AudioBuffer<float> makeDemoPattern (double sampleRate)
{
    constexpr double bpm = 174.0;
    constexpr int stepsPerBar = 16;
    constexpr int bars = 4;
    constexpr double ringOut = 0.5;  // seconds after the last bar, so the last hits decay
    const double stepSeconds = 60.0 / bpm / 4.0;

    const int length = (int) std::ceil ((bars * stepsPerBar * stepSeconds + ringOut) * sampleRate);
    juce::AudioBuffer<float> out (2, length);
    out.clear();

    juce::Random random (0x74646e62);
    auto at = [&] (int step) { return (int) std::lround (step * stepSeconds * sampleRate); };

    // Bass root per bar (MIDI notes): E1, E1, G1, D1.
    constexpr int bassNotes[bars] = { 28, 28, 31, 26 };

    for (int bar = 0; bar < bars; ++bar)
    {
        const int first = bar * stepsPerBar;
        const bool fill = bar % 2 == 1;

        // Two-step: kick on 1 and on the "and" of 3, snare on 2 and 4.
        addKick (out, at (first), sampleRate, 0.8f);
        addKick (out, at (first + 10), sampleRate, 0.7f);
        if (fill)
            addKick (out, at (first + 7), sampleRate, 0.45f);

        addSnare (out, at (first + 4), sampleRate, 0.6f, random);
        addSnare (out, at (first + 12), sampleRate, 0.6f, random);
        if (fill)
            addSnare (out, at (first + 15), sampleRate, 0.18f, random);

        // Eighth-note hats with accented off-beats; sixteenths in the last bar.
        for (int step = 0; step < stepsPerBar; ++step)
        {
            const bool eighth = step % 2 == 0;
            if (! eighth && bar != bars - 1)
                continue;
            const bool offBeat = step % 4 == 2;
            const float gain = offBeat ? 0.28f : (eighth ? 0.16f : 0.1f);
            addHat (out, at (first + step), sampleRate, gain, offBeat ? 0.2f : -0.2f, random);
        }

        // Bass follows the kicks: a long note on 1, a shorter one an octave up on the "and" of 3.
        const int note = bassNotes[bar];
        addBass (out, at (first), at (first + 6) - at (first), sampleRate, note, 0.35f);
        addBass (out, at (first + 10), at (first + 14) - at (first + 10), sampleRate, note + 12, 0.25f);
    }

    // Gentle saturation keeps the peaks below full scale.
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        auto* samples = out.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
            samples[i] = 0.9f * std::tanh (samples[i]);
    }

    return out;
}

juce::MidiMessageSequence midiEventsInSamples (const juce::MidiFile& file, double sampleRate)
{
    juce::MidiFile inSeconds (file);
    inSeconds.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence events;
    for (int track = 0; track < inSeconds.getNumTracks(); ++track)
    {
        for (const auto* event : *inSeconds.getTrack (track))
        {
            if (event->message.isMetaEvent())
                continue;
            auto message = event->message;
            message.setTimeStamp ((double) std::llround (std::max (0.0, message.getTimeStamp() * sampleRate)));
            events.addEvent (message);  // keeps the sequence in time order
        }
    }
    return events;
}

//==============================================================================
juce::String runStream (juce::AudioProcessor& processor, const Stream& stream)
{
    jassert (stream.blockSize > 0 && stream.read && stream.write);

    const juce::int64 latency = std::max (0, processor.getLatencySamples());
    const juce::int64 total = stream.inputLength + stream.tailLength + latency;
    const int numChannels = std::max ({ 2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels() });

    juce::AudioBuffer<float> storage (numChannels, stream.blockSize);
    juce::MidiBuffer midi;
    const int numEvents = stream.midi != nullptr ? stream.midi->getNumEvents() : 0;
    int nextEvent = 0;

    for (juce::int64 position = 0; position < total;)
    {
        if (stream.cancel != nullptr && stream.cancel->load())
            return "interrupted";

        const int n = (int) std::min<juce::int64> (stream.blockSize, total - position);
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), numChannels, n);
        block.clear();

        const auto fromInput = (int) juce::jlimit<juce::int64> (0, n, stream.inputLength - position);
        if (fromInput > 0 && ! stream.read (block, position, fromInput))
            return "reading the input failed at sample " + juce::String (position);

        midi.clear();
        for (; nextEvent < numEvents; ++nextEvent)
        {
            const auto& message = stream.midi->getEventPointer (nextEvent)->message;
            const auto when = std::max<juce::int64> (0, std::llround (message.getTimeStamp()));
            if (when >= position + n)
                break;
            midi.addEvent (message, (int) std::max<juce::int64> (0, when - position));
        }

        processor.processBlock (block, midi);
        if (stream.afterBlock)
            stream.afterBlock();

        // The first `latency` samples only fill the processor's delay line.
        const auto skip = (int) juce::jlimit<juce::int64> (0, n, latency - position);
        if (skip < n && ! stream.write (block, skip, n - skip))
            return "writing the output failed";

        position += n;
        if (stream.progress)
            stream.progress ((double) position / (double) total);
    }

    return {};
}

//==============================================================================
namespace
{
// Checks every output before anything is rendered: where it goes, and that it overwrites neither
// an input nor another output (also through a link or another spelling of its path).
juce::String checkOutputFiles (const Options& options)
{
    const auto outputs = requestedOutputs (options);
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& [option, file] = outputs[i];
        const auto what = option == "-o" ? juce::String ("the output file") : option;
        const auto path = file.getFullPathName();
        if (file.isDirectory())
            return (option == "-o" ? juce::String ("the output") : option) + " is a folder: " + path;
        if (options.input != juce::File() && isSameFile (options.input, file))
            return what + " must not be the input file: " + path;
        if (options.midiFile != juce::File() && isSameFile (options.midiFile, file))
            return what + " must not be the MIDI file: " + path;
        for (size_t j = 0; j < i; ++j)
            if (isSameFile (outputs[j].second, file))
                return outputs[j].first + " and " + option + " name the same file: " + path;
        if (! file.getParentDirectory().isDirectory())
            return "cannot write " + path + ": the folder does not exist";
    }
    return {};
}

void startAnalysis (Analysis& analysis, TindralProcessor& processor, double sampleRate, juce::int64 inputLength, juce::int64 tailLength)
{
    analysis.sampleRate = sampleRate;
    analysis.inputLength = inputLength;
    analysis.timelineLength = inputLength + tailLength;
    analysis.latencySamples = processor.getLatencySamples();
    analysis.thresholdDb = processor.readParams().threshold;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            analysis.parameterValues.push_back ({ ranged->getParameterID(), ranged->convertFrom0to1 (ranged->getValue()) });
    analysis.input.prepare (sampleRate, analysis.timelineLength);
    analysis.output.prepare (sampleRate, analysis.timelineLength);
}

// The stream's input and output also pass the analysis' meters, and the processor's observations
// are collected after every block.
void observeStream (Stream& stream, Analysis& analysis, TindralProcessor& processor)
{
    stream.read = [read = stream.read, &analysis] (juce::AudioBuffer<float>& block, juce::int64 position, int n)
    {
        if (! read (block, position, n))
            return false;
        analysis.input.add (block, 0, n);
        return true;
    };
    stream.write = [write = stream.write, &analysis] (const juce::AudioBuffer<float>& block, int start, int n)
    {
        analysis.output.add (block, start, n);
        return write (block, start, n);
    };
    stream.afterBlock = [&analysis, &processor] { collectObservations (processor.observations, analysis); };
}

void finishAnalysis (Analysis& analysis, TindralProcessor& processor)
{
    processor.reportLastHit();
    collectObservations (processor.observations, analysis);
    float bendRange = bendRangeSemitones;
    for (const auto& [id, value] : analysis.parameterValues)
        if (id == "bendRange")
            bendRange = value;
    analysis.notes = followNotes (analysis.readings, analysis.hits, analysis.sampleRate, bendRange);
}

juce::String plotTitle (const Options& options)
{
    return options.input == juce::File() ? juce::String ("Built-in demo") : options.input.getFileName();
}

juce::String plotSubtitle (const Options& options, const Analysis& analysis)
{
    juce::StringArray parts;
    parts.add (options.preset >= 0 ? "preset " + juce::String (options.preset) + " " + tdr::presets[(size_t) options.preset].name
                                   : juce::String ("start-up sound"));
    for (const auto& setting : options.settings)
        parts.add (setting.id + "=" + formatNumber (setting.value));
    parts.add (formatNumber (analysis.sampleRate) + " Hz");
    parts.add (juce::String ((double) analysis.inputLength / analysis.sampleRate, 2) + " s");
    return parts.joinIntoString ("   ");
}

juce::MemoryBlock textBytes (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::MemoryBlock extraOutputBytes (const Options& options, const juce::File Options::*file, const Analysis& analysis)
{
    const MidiTiming timing (analysis.sampleRate, options.tempo);
    const auto setting = [&analysis] (const char* id, int fallback)
    {
        for (const auto& [parameter, value] : analysis.parameterValues)
            if (parameter == id)
                return juce::roundToInt (value);
        return fallback;
    };
    if (file == &Options::hitsMidi)
        return midiFileBytes (hitsMidiFile (analysis.hits, timing, options.hitsNote >= 0 ? options.hitsNote : setting ("midiHitNote", 36),
                                            setting ("midiHitChannel", hitChannel)));
    if (file == &Options::notesMidi)
        return midiFileBytes (notesMidiFile (analysis.hits, analysis.readings, timing, setting ("midiNoteChannel", notesChannel),
                                             setting ("bendRange", 2)));
    if (file == &Options::report)
        return textBytes (reportJson (options, analysis));
    return plotPng (analysis, plotTitle (options), plotSubtitle (options, analysis));
}

// Writes each extra output to a temporary file beside it, to be moved into place with the audio.
juce::String writeExtraOutputs (const Options& options, const Analysis& analysis,
                                std::vector<std::unique_ptr<juce::TemporaryFile>>& written)
{
    for (const auto& extra : extraOutputs)
    {
        const auto& target = options.*extra.file;
        if (target == juce::File())
            continue;
        const auto bytes = extraOutputBytes (options, extra.file, analysis);
        auto temp = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
        if (! temp->getFile().replaceWithData (bytes.getData(), bytes.getSize()))
            return "cannot write " + target.getFullPathName();
        written.push_back (std::move (temp));
    }
    return {};
}
} // namespace

juce::String renderToFile (const Options& options,
                           RenderReport& report,
                           std::function<void (double)> progress,
                           const std::atomic<bool>* cancel)
{
    report = RenderReport {};

    const auto& output = options.output;
    if (output == juce::File())
        return "no output file given";
    if (auto problem = checkOutputFiles (options); problem.isNotEmpty())
        return problem;
    if (options.blockSize < minBlockSize || options.blockSize > maxBlockSize)
        return "block size out of range: " + juce::String (options.blockSize);

    // Input: an audio file or the demo.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    double sampleRate = options.sampleRate;
    juce::int64 inputLength = 0;

    if (options.input != juce::File())
    {
        const auto path = options.input.getFullPathName();
        if (! options.input.exists())
            return "input file not found: " + path;
        if (! options.input.existsAsFile())
            return "the input is not a file: " + path;

        reader.reset (formats.createReaderFor (options.input));
        if (reader == nullptr)
            return "cannot read " + path + ": not a readable WAV, AIFF or FLAC file";
        // JUCE's WAV and AIFF readers never get past a frame larger than their buffer (5760 bytes).
        if (reader->numChannels < 1 || reader->numChannels > 64 || reader->bitsPerSample > 64 || reader->lengthInSamples < 0)
            return "cannot read " + path + ": the file is damaged";
        if (reader->sampleRate < minSampleRate || reader->sampleRate > maxSampleRate)
            return "cannot render " + path + ": unsupported sample rate " + formatNumber (reader->sampleRate) + " Hz";
        if (options.sampleRateGiven && options.sampleRate != reader->sampleRate)
            return "--rate " + formatNumber (options.sampleRate) + " does not match the input's " + formatNumber (reader->sampleRate)
                   + " Hz; files render at their own rate (resampling is not supported)";

        if (! holdsEveryFrame (formats, options.input))
            return "cannot read " + path + ": the file is cut short (its header promises "
                   + formatNumber ((double) reader->lengthInSamples / reader->sampleRate) + " s, the file ends before that)";

        sampleRate = reader->sampleRate;
        inputLength = reader->lengthInSamples;
    }
    else
    {
        demo = makeDemoPattern (sampleRate);
        inputLength = demo.getNumSamples();
    }

    // MIDI.
    juce::MidiMessageSequence midi;
    if (options.midiFile != juce::File())
    {
        const auto path = options.midiFile.getFullPathName();
        if (! options.midiFile.existsAsFile())
            return "MIDI file not found: " + path;

        juce::FileInputStream in (options.midiFile);
        juce::MidiFile file;
        if (! in.openedOk() || ! file.readFrom (in))
            return "cannot read " + path + ": not a standard MIDI file";
        midi = midiEventsInSamples (file, sampleRate);
    }

    // Output: a temporary file next to the target, moved into place at the end. Until then an
    // existing output stays untouched, and the temporary file goes away with `temp` on failure.
    const auto outputPath = output.getFullPathName();
    juce::TemporaryFile temp (output, juce::TemporaryFile::useHiddenFile);
    auto fileStream = std::make_unique<juce::FileOutputStream> (temp.getFile());
    if (fileStream->failedToOpen())
        return "cannot write " + outputPath + ": " + fileStream->getStatus().getErrorMessage();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (fileStream.get(), sampleRate, 2, options.bitDepth, {}, 0));
    if (writer == nullptr)
        return "cannot write a " + juce::String (options.bitDepth) + "-bit WAV file at " + formatNumber (sampleRate) + " Hz";
    auto* rawStream = fileStream.release();  // the writer owns it now

    // The processor, set up like a host would: stereo in and out, preset and settings, prepare.
    // It starts without the user's saved defaults, so a render sounds the same on every machine.
    TindralProcessor processor { TindralProcessor::UserFiles {} };
    processor.setNonRealtime (true);
    const juce::AudioProcessor::BusesLayout stereo { { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } };
    if (! processor.setBusesLayout (stereo))
        return "the processor does not accept a stereo layout";

    if (auto problem = applySettings (processor, options, report.warnings); problem.isNotEmpty())
        return problem;

    processor.setPlayConfigDetails (2, 2, sampleRate, options.blockSize);
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);
    report.latencySamples = processor.getLatencySamples();

    Stream stream;
    stream.inputLength = inputLength;
    stream.tailLength = (juce::int64) std::llround (options.tailSeconds * sampleRate);
    stream.blockSize = options.blockSize;
    stream.midi = &midi;
    stream.progress = std::move (progress);
    stream.cancel = cancel;

    if (reader != nullptr)
        stream.read = [&reader] (juce::AudioBuffer<float>& block, juce::int64 position, int n)
        {
            // A mono file is copied to both channels; of more channels the first two are read.
            return reader->read (&block, 0, n, position, true, true);
        };
    else
        stream.read = [&demo] (juce::AudioBuffer<float>& block, juce::int64 position, int n)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, demo, ch, (int) position, n);
            return true;
        };

    juce::int64 written = 0;
    stream.write = [&writer, &written] (const juce::AudioBuffer<float>& block, int start, int n)
    {
        written += n;
        return writer->writeFromAudioSampleBuffer (block, start, n);
    };

    std::shared_ptr<Analysis> analysis;
    if (options.wantsAnalysis())
    {
        analysis = std::make_shared<Analysis>();
        startAnalysis (*analysis, processor, sampleRate, inputLength, stream.tailLength);
        observeStream (stream, *analysis, processor);
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    if (auto problem = runStream (processor, stream); problem.isNotEmpty())
        return problem == "interrupted" ? problem : problem + " (" + outputPath + " was left unchanged)";
    report.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (analysis != nullptr)
    {
        finishAnalysis (*analysis, processor);
        if (analysis->lostObservations > 0)
            report.warnings.add (juce::String (analysis->lostObservations) + " hits or pitch analyses were lost; the MIDI files, report and plot miss them");
    }
    processor.releaseResources();

    // Flush while the stream can still report a failure (a full disk, for example).
    const bool flushed = writer->flush();
    const auto streamStatus = rawStream->getStatus();
    writer.reset();
    if (! flushed || streamStatus.failed())
        return "cannot write " + outputPath + ": " + (streamStatus.failed() ? streamStatus.getErrorMessage() : juce::String ("write failed"));

    // Read the header back before replacing anything.
    {
        std::unique_ptr<juce::AudioFormatReader> check (formats.createReaderFor (temp.getFile()));
        if (check == nullptr || check->lengthInSamples != written || check->numChannels != 2)
            return "cannot write " + outputPath + ": the written file did not read back correctly";
    }

    std::vector<std::unique_ptr<juce::TemporaryFile>> extras;
    if (analysis != nullptr)
        if (auto problem = writeExtraOutputs (options, *analysis, extras); problem.isNotEmpty())
            return problem;

    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + outputPath;
    for (auto& extra : extras)
        if (! extra->overwriteTargetFileWithTemporary())
            return "cannot replace " + extra->getTargetFile().getFullPathName();

    report.samplesWritten = written;
    report.sampleRate = sampleRate;
    report.analysis = std::move (analysis);
    return {};
}

juce::String progressBar (double fraction, int width)
{
    fraction = juce::jlimit (0.0, 1.0, fraction);
    const int filled = (int) std::lround (fraction * width);
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (" ", width - filled) + "] "
           + juce::String ((int) std::floor (fraction * 100.0)).paddedLeft (' ', 3) + "%";
}

} // namespace tdr::render
