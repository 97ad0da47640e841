#pragma once

// tindral-render: renders an audio file (or a built-in drum-and-bass demo) offline through the
// real plug-in processor and writes the result as a WAV file; on request also what the plug-in
// detected (hits and notes as MIDI files, a JSON report, a plot), and whole folders at once.
//
// The pieces are kept apart so they can be tested on their own, each in its own file: the command
// line (CommandLine.cpp), the processor's settings and the lists it prints (ProcessorSettings.cpp),
// the demo synthesiser (DemoPattern.cpp), MIDI file conversion, the block loop (which works on any
// AudioProcessor) and the whole render to a file (Renderer.cpp), and the batch of renders
// (Batch.cpp).

#include "tools/render/Analysis.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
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
    std::vector<juce::File> inputs;  // every input given; several, or a folder, make a batch
    bool batch = false;              // then `output` and the extra outputs below are folders

    // What the plug-in detected, written next to the audio; none when not given.
    juce::File hitsMidi;   // one note per hit
    juce::File notesMidi;  // the notes the pitch tracker followed
    juce::File report;     // JSON
    juce::File plot;       // PNG
    double tempo = 120.0;  // of the MIDI files, in BPM
    int hitsNote = -1;     // -1: the midiHitNote setting (36 unless set, the General MIDI kick)

    juce::File midiFile;           // none: no MIDI input
    int preset = -1;               // factory preset index; -1 keeps the processor's start-up state
    std::vector<ParameterSetting> settings;  // applied in order, after the preset
    double sampleRate = 48000.0;   // the demo's rate; a file renders at its own rate
    bool sampleRateGiven = false;
    int blockSize = 512;
    double tailSeconds = 1.0;      // silence rendered after the input
    int bitDepth = 24;             // 16, 24 or 32 (float)
    bool quiet = false;            // no progress bar and no summary line

    bool wantsAnalysis() const;    // any of the extra outputs is asked for
};

// The extra outputs by their options: the endings their file names take in a single render, and
// the ending a batch adds to each input's name.
struct ExtraOutput
{
    const char* option;
    juce::File Options::*file;
    const char* extensions;  // as juce::File::hasFileExtension takes them
    const char* batchEnding;
};

inline constexpr ExtraOutput extraOutputs[] = {
    { "--hits-midi", &Options::hitsMidi, "mid;midi", ".hits.mid" },
    { "--notes-midi", &Options::notesMidi, "mid;midi", ".notes.mid" },
    { "--report", &Options::report, "json", ".json" },
    { "--plot", &Options::plot, "png", ".png" },
};

inline constexpr int minBlockSize = 1;
inline constexpr int maxBlockSize = 8192;
inline constexpr double minSampleRate = 8000.0;
inline constexpr double maxSampleRate = 384000.0;
inline constexpr double maxTailSeconds = 3600.0;
inline constexpr double minTempo = 20.0;
inline constexpr double maxTempo = 400.0;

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
    std::function<void()> afterBlock;                  // optional; runs after every processed block
};

// Runs the stream through the processor. Returns an empty string on success, otherwise the problem.
juce::String runStream (juce::AudioProcessor& processor, const Stream& stream);

struct RenderReport
{
    juce::int64 samplesWritten = 0;
    double sampleRate = 0.0;
    int latencySamples = 0;
    double renderSeconds = 0.0;  // time spent in the block loop
    juce::StringArray warnings;
    std::shared_ptr<const Analysis> analysis;  // when an extra output was asked for
};

// Renders according to `options` into options.output, and the extra outputs it asks for. Every
// file is written to a temporary file next to it and only moved into place once the render is
// complete, so a failed render never leaves a partial file behind nor touches an existing one.
// Returns an empty string on success, otherwise a one-line description of the problem.
juce::String renderToFile (const Options& options,
                           RenderReport& report,
                           std::function<void (double fraction)> progress = {},
                           const std::atomic<bool>* cancel = nullptr);

// "[#########           ]  45%"
juce::String progressBar (double fraction, int width = 30);

} // namespace tdr::render
