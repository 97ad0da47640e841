// Test signals and a driver for the pitch trackers.
#pragma once

#include "dsp/engine/Engine.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace tdr::pitchtest
{

inline double hzToNote (double hz) { return 12.0 * std::log2 (hz / 440.0) + 69.0; }
inline double noteToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
inline double cents (double from, double to) { return 1200.0 * std::log2 (to / from); }

enum class Shape
{
    pure,  // a sine
    rich   // saw-like: harmonics at 1/k, with the fundamental weaker than the second harmonic
};

inline const char* shapeName (Shape s) { return s == Shape::pure ? "pure" : "rich"; }

// Instantaneous frequency in Hz at time t seconds after the start of the signal.
using Curve = std::function<double (double)>;

inline Curve steady (double hz)
{
    return [hz] (double) { return hz; };
}

// `from` Hz until `at` seconds, then `to` Hz (the phase runs on, as when a player changes note).
inline Curve step (double from, double to, double at)
{
    return [=] (double t) { return t < at ? from : to; };
}

// An exponential slide from `from` to `to` Hz over `seconds`, then held.
inline Curve glide (double from, double to, double seconds)
{
    return [=] (double t) { return from * std::pow (to / from, std::min (t, seconds) / seconds); };
}

// A sine vibrato of +-`depthCents` at `rate` Hz around `centre` Hz.
inline Curve vibrato (double centre, double depthCents, double rate)
{
    return [=] (double t)
    { return centre * std::pow (2.0, depthCents / 1200.0 * std::sin (juce::MathConstants<double>::twoPi * rate * t)); };
}

inline std::vector<float> tone (double sampleRate, double seconds, const Curve& hz, Shape shape, float amplitude = 0.5f)
{
    std::vector<float> out ((size_t) (seconds * sampleRate));
    double phase = 0.0;
    for (size_t n = 0; n < out.size(); ++n)
    {
        const double f = hz ((double) n / sampleRate);
        double sum = 0.0, norm = 0.0;
        const int harmonics = shape == Shape::pure ? 1 : std::max (1, std::min (30, (int) (0.4 * sampleRate / f)));
        for (int k = 1; k <= harmonics; ++k)
        {
            const double a = shape == Shape::pure ? 1.0 : (k == 1 ? 0.25 : 1.0 / k);
            sum += a * std::sin (k * phase);
            norm += a * a;
        }
        out[n] = (float) (amplitude * sum / std::sqrt (norm));
        phase = std::fmod (phase + juce::MathConstants<double>::twoPi * f / sampleRate, juce::MathConstants<double>::twoPi);
    }
    return out;
}

inline std::vector<float> noise (double sampleRate, double seconds, float amplitude = 0.5f)
{
    juce::Random rng (77);
    std::vector<float> out ((size_t) (seconds * sampleRate));
    for (auto& v : out)
        v = amplitude * (2.0f * rng.nextFloat() - 1.0f);
    return out;
}

inline std::vector<float> silence (double sampleRate, double seconds)
{
    return std::vector<float> ((size_t) (seconds * sampleRate), 0.0f);
}

inline std::vector<float> operator+ (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Feeds a tracker one sample per call (a block of one, as the engine would at its finest) and
// stands in for the hit detector: samplesSinceHit advances by one per sample, and the levels the
// trackers read are set by the test. `onAnalysis` runs after every analysis hop, whether or not
// the analysis produced an estimate.
struct TrackerRig
{
    enum class Kind
    {
        classic,           // trackPitch as the classic path calls it
        classicForLayers,  // trackPitch as pitch mode 0 of the layer path calls it
        v2                 // trackPitchV2, GLIDE or NOTES after params.pitchMode
    };

    TrackerRig (double sampleRate, Kind k) : kind (k)
    {
        engine.prepare (sampleRate, 512);
        setLevel (0.5f);
    }

    // The detector's view of a steady tone of this peak level.
    void setLevel (float level)
    {
        engine.fastEnv = level;
        engine.peakSinceHit = level;
    }

    // Tells the trackers a hit has just happened.
    void hit() { engine.samplesSinceHit = 0; }

    // Tells the trackers the last hit is long gone.
    void noHit() { engine.samplesSinceHit = 1 << 20; }

    const DecimatedRing& ring() const { return kind == Kind::v2 ? engine.noteRing : engine.classicRing; }

    template <typename OnAnalysis>
    void run (const std::vector<float>& x, OnAnalysis&& onAnalysis)
    {
        for (size_t n = 0; n < x.size(); ++n)
        {
            const float* s = x.data() + n;
            if (kind == Kind::v2)
                engine.trackPitchV2 (s, s, 1, params);
            else
                engine.trackPitch (s, s, 1, kind == Kind::classicForLayers);
            ++engine.samplesSinceHit;
            if (ring().count == 0 && ring().hopCount == 0)
            {
                ++analyses;
                onAnalysis (n);
            }
        }
    }

    void run (const std::vector<float>& x)
    {
        run (x, [] (size_t) {});
    }

    // Runs zeros until the ring has just been analysed, so the next sample starts a fresh hop.
    void alignToHop()
    {
        const float zero = 0.0f;
        do
        {
            if (kind == Kind::v2)
                engine.trackPitchV2 (&zero, &zero, 1, params);
            else
                engine.trackPitch (&zero, &zero, 1, kind == Kind::classicForLayers);
            ++engine.samplesSinceHit;
        } while (! (ring().count == 0 && ring().hopCount == 0));
    }

    Kind kind;
    Engine engine;
    Params params;
    int analyses = 0;
};

// Drives a tracker with the layer detector running alongside, block by block as the layer path
// does: the tracker consumes the block first, then the detector runs per sample.
struct DetectedRun
{
    std::vector<float> pitch;  // trackedPitch after every block
    int block = 64;
};

inline DetectedRun runWithDetector (double sampleRate, TrackerRig::Kind kind, Params params, const std::vector<float>& x)
{
    Engine engine;
    engine.prepare (sampleRate, 512);
    DetectedRun result;
    const int block = result.block;
    for (size_t start = 0; start + (size_t) block <= x.size(); start += (size_t) block)
    {
        const float* s = x.data() + start;
        if (kind == TrackerRig::Kind::v2)
            engine.trackPitchV2 (s, s, block, params);
        else
            engine.trackPitch (s, s, block, kind == TrackerRig::Kind::classicForLayers);
        const auto setup = engine.layerDetectorSetup (params);
        for (int i = 0; i < block; ++i)
            engine.detectLayer (s[i], s[i], i == 0, setup);
        result.pitch.push_back (engine.trackedPitch);
    }
    return result;
}

} // namespace tdr::pitchtest
