#pragma once

// What a render saw, for the renderer's extra outputs (MIDI files, report, plot): the hits and
// pitch analyses the engine reported, the notes followed from them, and the levels of the input
// and the output. Gathered alongside the render without touching the audio.

#include "dsp/engine/Observations.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tdr::render
{

// Integrated loudness in LUFS, K-weighted and gated as broadcasters measure it (400 ms blocks
// overlapping by 75 %, an absolute gate at -70 LUFS and a relative one 10 LU below).
class LoudnessMeter
{
public:
    void prepare (double sampleRate);
    void add (const juce::AudioBuffer<float>& block, int start, int numSamples);

    // -infinity when the audio was too short (under 400 ms) or silent.
    double integratedLufs() const;

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;
        double process (double x) noexcept;
    };

    std::array<std::array<Biquad, 2>, 2> filters;  // per channel: the shelf, then the high-pass
    int stepLength = 4800;                          // 100 ms
    int stepFill = 0;
    double stepEnergy = 0.0;
    std::vector<double> stepEnergies;  // per 100 ms step: the K-weighted sum of squares
};

// Peak, loudness and a waveform overview of one signal over the render's timeline.
class LevelMeter
{
public:
    static constexpr int overviewColumns = 4096;

    void prepare (double sampleRate, juce::int64 timelineLength);

    // Channels 0 and 1 of samples [start, start + numSamples) of the block, which continue the
    // timeline where the last call ended.
    void add (const juce::AudioBuffer<float>& block, int start, int numSamples);

    float peak() const noexcept { return peakLevel; }
    double loudness() const { return loudnessMeter.integratedLufs(); }

    // Per column of the timeline: the largest magnitude and the RMS level of either channel.
    const std::vector<float>& columnPeaks() const noexcept { return peaks; }
    std::vector<float> columnRms() const;

private:
    LoudnessMeter loudnessMeter;
    juce::int64 length = 1, position = 0;
    float peakLevel = 0.0f;
    std::vector<float> peaks;
    std::vector<double> energies;
    std::vector<int> counts;
};

// One note of the followed line, in samples of the input.
struct FollowedNote
{
    struct Bend
    {
        juce::int64 position;
        float semitones;  // away from the note
    };

    juce::int64 start = 0, end = 0;
    int note = 60;
    float velocity = 0.0f;     // of the hit it starts on, or a default when it starts on none
    std::vector<Bend> bends;   // none in NOTES mode: the tracker holds notes in tune
};

struct Analysis
{
    double sampleRate = 48000.0;
    juce::int64 inputLength = 0;     // samples
    juce::int64 timelineLength = 0;  // the input and the rendered tail
    int latencySamples = 0;
    float thresholdDb = -44.0f;
    std::vector<std::pair<juce::String, float>> parameterValues;  // every parameter as rendered

    std::vector<tdr::ObservedHit> hits;
    std::vector<tdr::PitchReading> readings;
    std::vector<FollowedNote> notes;
    juce::uint32 lostObservations = 0;  // only if a reader fell a whole ring behind

    LevelMeter input, output;
};

// Drains the processor's observation rings into the analysis. Call after every block.
void collectObservations (tdr::Observations& observations, Analysis& analysis);

} // namespace tdr::render
