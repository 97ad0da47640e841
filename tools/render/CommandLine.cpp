// The renderer's command line: reading and checking the arguments, and the usage text.
#include "tools/render/Renderer.h"

#include "plugin/FactoryPresets.h"
#include "tools/render/Plot.h"
#include "tools/render/RendererCommon.h"

#include <algorithm>

namespace tdr::render
{
namespace
{
// Looks the option up in the extraOutputs table and returns the address of its field inside the
// given options, so parseArguments can store the path through it. Null means the text is none of
// the extra outputs, which parseArguments also uses as a test. The pointer is good for as long as
// the options object lives.
juce::File* extraOutput (Options& options, const juce::String& option)
{
    for (const auto& extra : extraOutputs)
        if (option == extra.option)
            return &(options.*extra.file);
    return nullptr;
}


// Needs the complete options, since it compares files with each other, so it runs after the last
// argument is read. The first problem found is returned; an empty string means the single render
// can go ahead.
juce::String checkSingleOutputs (Options& options)
{
    // Outside a batch there is at most one input, so the front is the whole list. Without one,
    // input stays an empty File, which the comparisons below skip.
    if (! options.inputs.empty())
        options.input = options.inputs.front();

    if (options.output == juce::File())
        return "no output file given (use -o FILE.wav)";
    if (! options.output.hasFileExtension ("wav"))
        return "the output is written as WAV, so its name must end in .wav: " + options.output.getFullPathName();
    for (const auto& extra : extraOutputs)
    {
        const auto& file = options.*extra.file;
        // The extensions are one string separated by semicolons, and the message names just the
        // first: a list like "mid;midi" accepts both endings but asks for .mid.
        if (file != juce::File() && ! file.hasFileExtension (extra.extensions))
            return juce::String (extra.option) + " needs a file name ending in ."
                   + juce::String (extra.extensions).upToFirstOccurrenceOf (";", false, false) + ": " + file.getFullPathName();
    }

    // An output replaces whatever has its name, so one that names the input, the MIDI file or
    // another output would destroy something the user wants to keep.
    const auto outputs = requestedOutputs (options);
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& [option, file] = outputs[i];
        const auto what = option == "-o" ? juce::String ("the output file") : option;
        if (options.input != juce::File() && options.input == file)
            return what + " must not be the input file";
        if (options.midiFile != juce::File() && options.midiFile == file)
            return what + " must not be the MIDI file";
        // Comparing with the earlier outputs alone covers each pair once: for three outputs these
        // are 1-0, 2-0 and 2-1. The earlier option therefore comes first in the message.
        for (size_t j = 0; j < i; ++j)
            if (outputs[j].second == file)
                return outputs[j].first + " and " + option + " name the same file";
    }
    return {};
}

// Here the outputs have to be folders. They need not exist yet, because planBatch creates them.
juce::String checkBatchOutputs (const Options& options)
{
    if (options.output == juce::File())
        return "several inputs need an output folder (use -o FOLDER)";
    // Catches a command that was meant for a single render, such as two inputs with -o out.wav,
    // before a folder of that name is made. The extension test looks at the name alone, so an
    // existing folder called takes.wav is refused as well.
    for (const auto& [option, folder] : requestedOutputs (options))
        if (folder.existsAsFile() || folder.hasFileExtension ("wav;mid;midi;json;png"))
            return "with several inputs " + option + " names a folder, not a file: " + folder.getFullPathName();
    return {};
}

} // namespace

//==============================================================================
juce::String usageText()
{
    // The limits are inserted from the constants that parseArguments checks against, so they
    // follow a change by themselves. The defaults (512, 24, 48000, 120 and so on) are typed into
    // the text and must be edited together with those in Options. Presets count from 0, so the
    // last number is one below numPresets.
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


// Fills args with the arguments after the program's name, ready for parseArguments. On a problem,
// args holds just those before the bad one, and the caller should use the returned message
// instead.
juce::String readCommandLine (int argc, const char* const* argv, juce::StringArray& args)
{
    args.clear();
    // Starting at 1 skips the program's name and makes the number in the message count as a user
    // would: the first argument typed is argument 1.
    for (int i = 1; i < argc; ++i)
    {
        // JUCE's strings trust their bytes to be UTF-8 and would read past the end of anything else.
        if (! juce::CharPointer_UTF8::isValidString (argv[i], std::numeric_limits<int>::max()))
            return "argument " + juce::String (i) + " is not UTF-8 text";
        // The explicit pointer type tells JUCE the encoding; its constructor for a plain const
        // char* is meant for ASCII.
        args.add (juce::CharPointer_UTF8 (argv[i]));
    }
    return {};
}

// Reads the arguments once from left to right and stops at the first problem, leaving the options
// half filled, so they are usable only when the returned string is empty. An option given twice
// keeps its last value, while inputs and --set entries add up. Checks that involve several options
// wait until the loop is done, which lets the options come in any order.
juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    // Inputs and settings are appended below, so an object used before would otherwise keep its
    // old ones.
    options = Options {};
    bool helpRequested = false;
    bool optionsEnded = false;

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];

        // After "--" a name such as -take.wav counts as an input instead of an option. A lone "-"
        // is refused in either case.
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
        // The split is at the first equals sign, so --set=mix=50 becomes --set with the value
        // mix=50. Short options are not split: -o=x.wav stays whole and ends as an unknown option.
        // Inputs were handled above, so an equals sign in a file name does no harm.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        juce::String value;
        // Taking the value from the next argument moves the loop's own index, so that argument is
        // not read again as an input or option. It is taken even if it starts with a dash: --tail
        // -1 reaches the range check and is reported there. False means the command line ended too
        // early.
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

        // Help is remembered apart from the other actions so that it wins wherever it stands. Of
        // the two list options the first one given stays, since the action changes only while it
        // is still render.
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
            // Being quiet is a setting and not an action, so it cannot go through flag and has to
            // refuse an inline value itself.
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
                // An empty File stands for an output that was not given, so a blank name is
                // reported here, where the option is still known.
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
                // The number goes straight into the options, and the range is tested only once the
                // text has parsed. The other numeric options below follow the same pattern.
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
                // A negative result means no preset matched. Parsing the text as a number
                // afterwards serves only to choose the message: a number is reported as out of
                // range, other text as an unknown name.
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
                // Without an equals sign the id would be the whole text, so the sign is tested
                // separately. For "mix=50" the id is mix and the number 50; "=50" fails on its
                // empty id. Whether a parameter has this id is not checked here.
                if (! value.containsChar ('=') || id.isEmpty())
                    return "--set expects ID=VALUE, got '" + value + "'";
                double plain = 0.0;
                if (! parseNumber (number, plain))
                    return "--set " + id + ": '" + number + "' is not a number";
                // Entries keep their order and repeated ids are not merged.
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
                // Tells a rate the user asked for from the default, even when both are 48000,
                // because a given rate has to match that of an input file.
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
            // An inline value has been cut off by now, so --foo=1 is reported as '--foo'.
            return "unknown option '" + arg + "'";
        }
    }

    // Decided after the loop, so a mistake elsewhere on the command line is reported in place of
    // the help.
    if (helpRequested)
    {
        options.action = Options::Action::help;
        return {};
    }

    // The list actions write no files and must work without -o, so they leave before the output
    // checks.
    if (options.action != Options::Action::render)
        return {};

    // A single folder makes a batch even if it holds one file, and -o then names a folder. One
    // file, or no input at all for the demo, is a single render.
    options.batch = options.inputs.size() > 1
                    || std::any_of (options.inputs.begin(), options.inputs.end(), [] (const juce::File& f) { return f.isDirectory(); });
    return options.batch ? checkBatchOutputs (options) : checkSingleOutputs (options);
}

// True when at least one of the four extra outputs was requested. The WAV output and a MIDI file
// played into the plug-in do not count.
bool Options::wantsAnalysis() const
{
    return hitsMidi != juce::File() || notesMidi != juce::File() || report != juce::File() || plot != juce::File();
}


} // namespace tdr::render
