#pragma once

// tindral-render: renders an audio file (or a built-in drum-and-bass demo) offline through the
// real plug-in processor and writes the result as a WAV file.
//
// The pieces are kept apart so they can be tested on their own: argument parsing, the demo
// synthesiser, MIDI file conversion, the block loop (which works on any AudioProcessor) and the
// whole render to a file.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

namespace tdr::render
{

// One "--set id=value" request, with the value in the parameter's own (plain) units.
struct ParameterSetting
{
    juce::String id;
    float value = 0.0f;
};

struct Options
{
    enum class Action { render, help, listPresets, listParameters };

    Action action = Action::render;
    juce::File input;              // none: render the built-in demo
    juce::File output;
    juce::File midiFile;           // none: no MIDI input
    int preset = -1;               // factory preset index; -1 keeps the processor's start-up state
    std::vector<ParameterSetting> settings;  // applied in order, after the preset
    double sampleRate = 48000.0;   // the demo's rate; a file renders at its own rate
    bool sampleRateGiven = false;
    int blockSize = 512;
    double tailSeconds = 1.0;      // silence rendered after the input
    int bitDepth = 24;             // 16, 24 or 32 (float)
    bool quiet = false;            // no progress bar and no summary line
};

inline constexpr int minBlockSize = 1;
inline constexpr int maxBlockSize = 8192;
inline constexpr double minSampleRate = 8000.0;
inline constexpr double maxSampleRate = 384000.0;
inline constexpr double maxTailSeconds = 3600.0;

// The arguments main() receives, without the program name. Returns an empty string on success,
// otherwise the problem (an argument that is not UTF-8 text).
juce::String readCommandLine (int argc, const char* const* argv, juce::StringArray& args);

// Parses the command line (without the program name) into `options`.
// Returns an empty string on success, otherwise a one-line description of the problem.
juce::String parseArguments (const juce::StringArray& args, Options& options);

juce::String usageText();

// "--list-presets": one line per factory preset, "index  name  [category]".
juce::String presetListText();

// "--list-parameters": one line per parameter with its id, name, range and default value.
juce::String parameterListText (juce::AudioProcessor& processor);

// Finds a factory preset by number ("12") or by name (case-insensitive). -1 when there is none.
int findPreset (const juce::String& numberOrName);

// Applies a preset (if any) and then every "--set" request to the processor. Values are clamped to
// each parameter's range; a clamped value adds a line to `warnings`.
// Returns an empty string on success, otherwise the problem (an unknown parameter id).
juce::String applySettings (juce::AudioProcessor& processor, const Options& options, juce::StringArray& warnings);

// The demo: a few bars of a short drum-and-bass pattern (kick, snare, hats and a bass line),
// synthesised in stereo at `sampleRate`. Deterministic: the same rate always gives the same audio.
juce::AudioBuffer<float> makeDemoPattern (double sampleRate);

// The events of a standard MIDI file, all tracks merged, with time stamps converted to sample
// positions at `sampleRate`. Meta events (tempo, names, ...) are left out.
juce::MidiMessageSequence midiEventsInSamples (const juce::MidiFile& file, double sampleRate);

// The block loop shared by every render. The processor must already be prepared for
// `blockSize`. Its reported latency is compensated: that many samples are rendered in addition and
// dropped from the start, so the output lines up with the input.
struct Stream
{
    juce::int64 inputLength = 0;   // samples taken from `read`
    juce::int64 tailLength = 0;    // silent samples rendered after the input
    int blockSize = 512;

    // Fills channels 0 and 1 of the buffer, samples [0, numSamples), from input `position`.
    // Returns false when the input cannot be read.
    std::function<bool (juce::AudioBuffer<float>&, juce::int64 position, int numSamples)> read;

    // Receives the processed output, samples [start, start + numSamples) of the buffer.
    // Returns false when the output cannot be written.
    std::function<bool (const juce::AudioBuffer<float>&, int start, int numSamples)> write;

    const juce::MidiMessageSequence* midi = nullptr;  // time stamps in input samples
    std::function<void (double fraction)> progress;   // optional
    const std::atomic<bool>* cancel = nullptr;        // optional; set to stop the render
};

// Runs the stream through the processor. Returns an empty string on success, otherwise the problem.
juce::String runStream (juce::AudioProcessor& processor, const Stream& stream);

struct RenderReport
{
    juce::int64 samplesWritten = 0;
    double sampleRate = 0.0;
    int latencySamples = 0;
    juce::StringArray warnings;
};

// Renders according to `options` into options.output. The output is written to a temporary file
// next to it and only moved into place once complete, so a failed render never leaves a partial
// file behind nor touches an existing one.
// Returns an empty string on success, otherwise a one-line description of the problem.
juce::String renderToFile (const Options& options,
                           RenderReport& report,
                           std::function<void (double fraction)> progress = {},
                           const std::atomic<bool>* cancel = nullptr);

// "[#########           ]  45%"
juce::String progressBar (double fraction, int width = 30);

} // namespace tdr::render
