// The built-in demo: a few bars of drum and bass, synthesised so the renderer has something to
// play without an input file.
#include "tools/render/Renderer.h"

#include "dsp/core/DspMath.h"

#include <cmath>

namespace tdr::render
{
namespace
{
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

} // namespace tdr::render
