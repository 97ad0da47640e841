// The independent layer path, the default for new instances: each layer runs its own chain
// (source at its own pitch, envelope or follow gain, snap accent, comb, tone, three-band EQ,
// distance echo, width and a 5 ms crossfade on a sound change); the layers are summed, kept
// under the input's envelope, mixed with the dry signal and sent through the full output chain.
#include "dsp/FloatQuad.h"
#include "dsp/LibraryTable.h"
#include "dsp/PathCommon.h"
#include "dsp/ShadowDSP.h"
#include "dsp/TextureBank.h"
#include "dsp/UserSample.h"

#include <cmath>

namespace tdr
{
using namespace path;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr int resonatorMask = 8191;
constexpr int echoMask = 16383;
constexpr int pluckRing = 8192;
constexpr int stringRow = 31;  // "Plucked String" has its own excited string model here
constexpr float envelopeSilence = 0.00001f;
constexpr float unpitchedBase = 261.6256f;  // Hz: unpitched sounds transpose from middle C
constexpr float maxSemitones = 72.0f;

// Everything about one layer that stays fixed for a block.
struct LayerSetup
{
    bool active = false;
    int row = 0;
    const TextureInfo* info = nullptr;
    const UserSample* user = nullptr;
    Envelope envelope;
    float followRelease = 0.0f;
    float toneTarget = 0.0f;
    float highKeep = 0.0f;
    std::array<float, 3> bandTargets {};
    float distanceTarget = 0.0f;
    float widthTarget = 0.0f;
    float pitchLockTarget = 0.0f;
    bool track = false;
    float ratio = 1.0f;            // playback speed of hits, textures and one-shots
    double bankStep = 0.0;         // read step through the library's hits and loops, their samples per sample
    double userStep = 0.0;         // read step through the one-shot, its samples per sample
    float targetFrequency = 0.0f;  // what synth voices glide to, Hz
};

float readInterpolated (const float* line, float position, int mask) noexcept
{
    const float wrapped = position < 0.0f ? position + (float) (mask + 1) : position;
    const int i = (int) wrapped;
    const float frac = wrapped - (float) i;
    return line[i & mask] + frac * (line[(i + 1) & mask] - line[i & mask]);
}

// std::fmod (position, loopLength), without its cost on the many steps that stay inside the loop.
double wrapToLoop (double position) noexcept
{
    constexpr double length = loopLength;
    return position < length && position > -length ? position : std::fmod (position, length);
}

// `pitch` is the block's followed pitch (MIDI or tracked), Hz.
LayerSetup setupLayer (const LayerParams& l, bool active, int trigger, double sr, float pitch)
{
    LayerSetup s;
    s.active = active;
    s.row = clampRow (l.tex);
    s.info = &textures[(size_t) s.row];
    s.user = l.user ? l.sample : nullptr;
    s.envelope = envelopeFor (l, trigger, sr, envelopeSilence);
    s.followRelease = onePole ((1.0 - l.tightness / 100.0) * 0.38 + 0.015, sr);

    const auto& ch = character (l.character);
    const float f = std::max (ch.toneFactor * l.tone, 40.0f);
    s.toneTarget = (float) (1.0 - std::exp (-twoPi * std::min ((double) f, 0.42 * sr) / sr));
    s.highKeep = ch.highKeep;
    s.bandTargets = { dbToGain (l.low), dbToGain (l.mid), dbToGain (l.high) };
    s.distanceTarget = juce::jlimit (0.0f, 1.0f, 0.01f * l.distance + (l.character == haze ? hazeDistance : 0.0f));
    s.widthTarget = 0.01f * l.width;

    const bool playsSynth = s.user == nullptr && s.info->synth;
    s.pitchLockTarget = playsSynth ? 0.0f : 0.01f * l.pitchLock;
    s.track = l.track;

    // Pitch: octave, transpose and fine, plus the followed pitch relative to the root for
    // sources that are resampled to follow it. Tracking resamples the source actually played, a
    // user one-shot included; synth voices follow the pitch by playing at it instead.
    const int root = s.user != nullptr ? l.root : s.info->root;
    float semitones = 12.0f * (float) l.oct + l.transpose + 0.01f * l.fine;
    float base = unpitchedBase;
    if (root >= 0)
    {
        base = 440.0f * std::pow (2.0f, ((float) root - 69.0f) / 12.0f);
        if (l.track && ! playsSynth)
            semitones += 12.0f * std::log2 (pitch / base);
    }
    s.ratio = std::pow (2.0f, juce::jlimit (-maxSemitones, maxSemitones, semitones) / 12.0f);
    s.bankStep = s.ratio * renderSampleRate / sr;
    s.userStep = s.user != nullptr ? s.ratio * s.user->sampleRate / sr : 0.0;
    s.targetFrequency = juce::jlimit (20.0f, (float) (0.1 * sr), (l.track ? pitch : base) * s.ratio);
    return s;
}

// The one-shot a layer plays, by its process-wide id; 0 for the library's sounds.
std::uint64_t sampleIdOf (const LayerSetup& setup) noexcept { return setup.user != nullptr ? setup.user->id : 0; }

// Whether the layer is set to another sound than the one it last played.
bool soundChanges (const Engine::Layer& layer, const LayerSetup& setup) noexcept
{
    return setup.row != layer.curTex || sampleIdOf (setup) != layer.curSampleId;
}

// The samples are worked in chunks: first the detection, then every layer's source, sample by
// sample in the order the random draws need, then each layer's effect chain over the whole chunk
// with its state in registers, then the mix-down through the output chain.
constexpr int chunkLength = 64;

// What the source pass hands to one layer's effect chain for a chunk.
struct LayerFeed
{
    std::array<float, chunkLength> left, right;
    std::array<float, chunkLength> level;      // the layer's smoothed level
    std::array<bool, chunkLength> runs;        // the chain runs on this sample
    std::array<bool, chunkLength> restartFade; // crossfade from the last output, starting here
};

// Per-block constants of the effect chains.
struct EffectConstants
{
    float smoothing = 0.0f;
    float combPeriod = 0.0f;
    float low220 = 0.0f, low3500 = 0.0f;
    float fadeStep = 0.0f;
    float rateScale = 1.0f;  // echo times are given at 48 kHz
};

// One step of a control's glide toward its target. Once a step no longer changes the value, it
// never will again while the target holds, so the steps can be left out.
inline void glide (float& value, float target, float amount) noexcept { value += amount * (target - value); }
inline bool settled (float value, float target, float amount) noexcept { return value + amount * (target - value) == value; }

bool controlsSettled (const Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k) noexcept
{
    const float a = k.smoothing;
    return settled (layer.pitchLockAmt, setup.pitchLockTarget, a) && settled (layer.resPeriod, k.combPeriod, a)
           && settled (layer.toneCoef, setup.toneTarget, a) && settled (layer.bandGains[0], setup.bandTargets[0], a)
           && settled (layer.bandGains[1], setup.bandTargets[1], a) && settled (layer.bandGains[2], setup.bandTargets[2], a)
           && settled (layer.distanceAmt, setup.distanceTarget, a) && settled (layer.widthAmt, setup.widthTarget, a);
}

// The chain's signal between stages for a chunk, the three layers side by side: sample s of
// layer i sits at [4 * s + i], so the stages that run all layers at once load a sample of every
// layer in one go.
constexpr int laneCount = 4;
struct ChainSignal
{
    alignas (16) std::array<float, laneCount * chunkLength> left, right;
};

// Comb resonator tuned to the pitch. Each stage runs over the whole chunk, so only its own state
// is live at a time.
template <bool gliding>
void combStage (Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                int count, ChainSignal& out, int lane) noexcept
{
    const float smoothing = k.smoothing;
    float pitchLockAmt = layer.pitchLockAmt, resPeriod = layer.resPeriod;
    int resWrite = layer.resWrite;
    float* resL = layer.resL.data();
    float* resR = layer.resR.data();

    // The resonator's writes go through tanh in batches. The comb reads 17 or more samples back,
    // so up to 16 writes can wait without any read missing them.
    constexpr int batchLength = 16;
    std::array<float, 2 * batchLength> feedback;  // left and right, interleaved
    std::array<int, batchLength> slots;
    int pending = 0;
    const auto writeFeedback = [&]
    {
        fastTanhBlock (feedback.data(), 2 * pending);
        for (int j = 0; j < pending; ++j)
        {
            resL[slots[(size_t) j]] = feedback[(size_t) (2 * j)];
            resR[slots[(size_t) j]] = feedback[(size_t) (2 * j + 1)];
        }
        pending = 0;
    };

    for (int s = 0; s < count; ++s)
    {
        if (! feed.runs[(size_t) s])
            continue;
        const float l = feed.left[(size_t) s], r = feed.right[(size_t) s];
        if constexpr (gliding)
        {
            glide (pitchLockAmt, setup.pitchLockTarget, smoothing);
            glide (resPeriod, k.combPeriod, smoothing);
        }
        const float readPos = (float) resWrite - resPeriod;
        const float rhoL = readInterpolated (resL, readPos, resonatorMask);
        const float rhoR = readInterpolated (resR, readPos, resonatorMask);
        feedback[(size_t) (2 * pending)] = 0.8f * pitchLockAmt * rhoL + l;
        feedback[(size_t) (2 * pending + 1)] = 0.8f * pitchLockAmt * rhoR + r;
        slots[(size_t) pending] = resWrite;
        if (++pending == batchLength)
            writeFeedback();
        resWrite = (resWrite + 1) & resonatorMask;
        const auto at = (size_t) (laneCount * s + lane);
        out.left[at] = (1.0f - 0.5f * pitchLockAmt) * l + 0.95f * pitchLockAmt * rhoL;
        out.right[at] = (1.0f - 0.5f * pitchLockAmt) * r + 0.95f * pitchLockAmt * rhoR;
    }
    writeFeedback();

    layer.pitchLockAmt = pitchLockAmt;
    layer.resPeriod = resPeriod;
    layer.resWrite = resWrite;
}

// Tone, a smoothed one-pole low-pass that keeps part of the highs, then the three-band EQ split
// at 220 Hz and 3.5 kHz. The tone's coefficient steps once per channel.
template <bool gliding>
void toneStage (Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                int count, ChainSignal& signal, int lane) noexcept
{
    const float smoothing = k.smoothing;
    float toneCoef = layer.toneCoef, toneLpL = layer.toneLp[0], toneLpR = layer.toneLp[1];
    float low220L = layer.bandState[0], low220R = layer.bandState[1];
    float low3500L = layer.bandState[2], low3500R = layer.bandState[3];
    float lowGain = layer.bandGains[0], midGain = layer.bandGains[1], highGain = layer.bandGains[2];

    for (int s = 0; s < count; ++s)
    {
        if (! feed.runs[(size_t) s])
            continue;
        const auto at = (size_t) (laneCount * s + lane);
        float l = signal.left[at], r = signal.right[at];

        if constexpr (gliding)
            glide (toneCoef, setup.toneTarget, smoothing);
        toneLpL += toneCoef * (l - toneLpL);
        l = toneLpL + setup.highKeep * (l - toneLpL);
        if constexpr (gliding)
            glide (toneCoef, setup.toneTarget, smoothing);
        toneLpR += toneCoef * (r - toneLpR);
        r = toneLpR + setup.highKeep * (r - toneLpR);

        if constexpr (gliding)
        {
            glide (lowGain, setup.bandTargets[0], smoothing);
            glide (midGain, setup.bandTargets[1], smoothing);
            glide (highGain, setup.bandTargets[2], smoothing);
        }
        low220L += k.low220 * (l - low220L);
        low3500L += k.low3500 * (l - low3500L);
        signal.left[at] = low220L * lowGain + (low3500L - low220L) * midGain + (l - low3500L) * highGain;
        low220R += k.low220 * (r - low220R);
        low3500R += k.low3500 * (r - low3500R);
        signal.right[at] = low220R * lowGain + (low3500R - low220R) * midGain + (r - low3500R) * highGain;
    }

    layer.toneCoef = toneCoef;
    layer.toneLp = { toneLpL, toneLpR };
    layer.bandState = { low220L, low220R, low3500L, low3500R };
    layer.bandGains = { lowGain, midGain, highGain };
}

// Distance: a short cross-channel echo.
template <bool gliding>
void echoStage (Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                int count, ChainSignal& signal, int lane) noexcept
{
    float distanceAmt = layer.distanceAmt;
    int echoWrite = layer.echoWrite;
    float* echoL = layer.echoL.data();
    float* echoR = layer.echoR.data();

    for (int s = 0; s < count; ++s)
    {
        if (! feed.runs[(size_t) s])
            continue;
        const auto at = (size_t) (laneCount * s + lane);
        const float l = signal.left[at], r = signal.right[at];
        if constexpr (gliding)
            glide (distanceAmt, setup.distanceTarget, k.smoothing);
        const float d = distanceAmt;
        echoL[echoWrite] = l;
        echoR[echoWrite] = r;
        const float delayR = std::min ((580.0f * d + 15.0f) * k.rateScale, 16382.0f);
        const float delayL = std::min ((920.0f * d + 53.0f) * k.rateScale, 16382.0f);
        signal.left[at] = (1.0f - 0.4f * d) * l + 0.8f * d * readInterpolated (echoR, (float) echoWrite - delayR, echoMask);
        signal.right[at] = (1.0f - 0.4f * d) * r + 0.8f * d * readInterpolated (echoL, (float) echoWrite - delayL, echoMask);
        echoWrite = (echoWrite + 1) & echoMask;
    }

    layer.distanceAmt = distanceAmt;
    layer.echoWrite = echoWrite;
}

// Width, then a 5 ms crossfade from the sound that was playing before a switch. Adds the layer's
// level-scaled output to sumL and sumR.
template <bool gliding>
void widthStage (Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                 int count, const ChainSignal& signal, int lane, float* sumL, float* sumR) noexcept
{
    float widthAmt = layer.widthAmt, fade = layer.fade;
    float fadeFromL = layer.fadeFrom[0], fadeFromR = layer.fadeFrom[1];
    float lastL = layer.lastOut[0], lastR = layer.lastOut[1];

    for (int s = 0; s < count; ++s)
    {
        if (feed.restartFade[(size_t) s])
        {
            fadeFromL = lastL;
            fadeFromR = lastR;
            fade = 0.0f;
        }
        if (! feed.runs[(size_t) s])
            continue;
        const auto at = (size_t) (laneCount * s + lane);
        const float l = signal.left[at], r = signal.right[at];

        if constexpr (gliding)
            glide (widthAmt, setup.widthTarget, k.smoothing);
        const float mid = 0.5f * (l + r), side = 0.5f * (l - r) * widthAmt;

        fade = std::min (fade + k.fadeStep, 1.0f);
        lastL = (1.0f - fade) * fadeFromL + fade * (mid + side);
        lastR = (1.0f - fade) * fadeFromR + fade * (mid - side);
        sumL[s] += feed.level[(size_t) s] * lastL;
        sumR[s] += feed.level[(size_t) s] * lastR;
    }

    layer.widthAmt = widthAmt;
    layer.fade = fade;
    layer.fadeFrom = { fadeFromL, fadeFromR };
    layer.lastOut = { lastL, lastR };
}

// One layer's effect chain over a chunk: comb resonator on the pitch, tone, three-band EQ,
// distance echo, width and the crossfade after a sound change. Adds the layer's level-scaled
// output to sumL and sumR. Without `gliding` the controls are taken as settled.
template <bool gliding>
void applyEffects (Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                   int count, ChainSignal& signal, int lane, float* sumL, float* sumR) noexcept
{
    combStage<gliding> (layer, setup, k, feed, count, signal, lane);
    toneStage<gliding> (layer, setup, k, feed, count, signal, lane);
    echoStage<gliding> (layer, setup, k, feed, count, signal, lane);
    widthStage<gliding> (layer, setup, k, feed, count, signal, lane, sumL, sumR);
}

using Layers = std::array<Engine::Layer, 3>;
using Setups = std::array<LayerSetup, 3>;
using Feeds = std::array<LayerFeed, 3>;

// A control of every layer in its lane.
template <typename Get>
FloatQuad eachLayer (Get get) noexcept
{
    return quadOf (get (0), get (1), get (2));
}

// Reads every layer's line at its own position, one layer a lane.
FloatQuad readEachLayer (const std::array<const float*, 3>& lines, FloatQuad positions, int mask) noexcept
{
    return quadOf (readInterpolated (lines[0], positions[0], mask), readInterpolated (lines[1], positions[1], mask),
                   readInterpolated (lines[2], positions[2], mask));
}

// combStage for all three layers at once, one layer a lane; see toneStageSideBySide.
void combStageSideBySide (Layers& layers, const Setups& setups, const EffectConstants& k, const Feeds& feeds, int count,
                          ChainSignal& out) noexcept
{
    const float smoothing = k.smoothing;
    const FloatQuad pitchLockTarget = eachLayer ([&] (size_t i) { return setups[i].pitchLockTarget; });
    FloatQuad pitchLockAmt = eachLayer ([&] (size_t i) { return layers[i].pitchLockAmt; });
    FloatQuad resPeriod = eachLayer ([&] (size_t i) { return layers[i].resPeriod; });
    std::array<int, 3> resWrite { layers[0].resWrite, layers[1].resWrite, layers[2].resWrite };
    const std::array<float*, 3> resL { layers[0].resL.data(), layers[1].resL.data(), layers[2].resL.data() };
    const std::array<float*, 3> resR { layers[0].resR.data(), layers[1].resR.data(), layers[2].resR.data() };
    const std::array<const float*, 3> readL { resL[0], resL[1], resL[2] }, readR { resR[0], resR[1], resR[2] };

    // As in combStage, the writes wait for tanh in batches: per sample the left lanes, then the right.
    constexpr int batchLength = 16;
    alignas (16) std::array<float, 2 * laneCount * batchLength> feedback;
    std::array<std::array<int, 3>, batchLength> slots;
    int pending = 0;
    const auto writeFeedback = [&]
    {
        fastTanhBlock (feedback.data(), 2 * laneCount * pending);
        for (int j = 0; j < pending; ++j)
            for (size_t i = 0; i < resL.size(); ++i)
            {
                const int slot = slots[(size_t) j][i];
                resL[i][slot] = feedback[(size_t) (2 * laneCount * j) + i];
                resR[i][slot] = feedback[(size_t) (2 * laneCount * j + laneCount) + i];
            }
        pending = 0;
    };

    for (int s = 0; s < count; ++s)
    {
        const auto at = (size_t) s;
        const FloatQuad l = quadOf (feeds[0].left[at], feeds[1].left[at], feeds[2].left[at]);
        const FloatQuad r = quadOf (feeds[0].right[at], feeds[1].right[at], feeds[2].right[at]);
        pitchLockAmt += smoothing * (pitchLockTarget - pitchLockAmt);
        resPeriod += smoothing * (k.combPeriod - resPeriod);
        const FloatQuad readPos = quadOf ((float) resWrite[0], (float) resWrite[1], (float) resWrite[2]) - resPeriod;
        const FloatQuad rhoL = readEachLayer (readL, readPos, resonatorMask);
        const FloatQuad rhoR = readEachLayer (readR, readPos, resonatorMask);
        storeQuad (feedback.data() + 2 * laneCount * pending, 0.8f * pitchLockAmt * rhoL + l);
        storeQuad (feedback.data() + 2 * laneCount * pending + laneCount, 0.8f * pitchLockAmt * rhoR + r);
        slots[(size_t) pending] = resWrite;
        if (++pending == batchLength)
            writeFeedback();
        for (auto& write : resWrite)
            write = (write + 1) & resonatorMask;
        storeQuad (out.left.data() + laneCount * s, (1.0f - 0.5f * pitchLockAmt) * l + 0.95f * pitchLockAmt * rhoL);
        storeQuad (out.right.data() + laneCount * s, (1.0f - 0.5f * pitchLockAmt) * r + 0.95f * pitchLockAmt * rhoR);
    }
    writeFeedback();

    for (size_t i = 0; i < layers.size(); ++i)
    {
        layers[i].pitchLockAmt = pitchLockAmt[(int) i];
        layers[i].resPeriod = resPeriod[(int) i];
        layers[i].resWrite = resWrite[i];
    }
}

// toneStage for all three layers at once, one layer a lane. The controls always take their glide
// step: once settled, a step leaves them as they are, so every lane matches its layer's own run.
void toneStageSideBySide (Layers& layers, const Setups& setups, const EffectConstants& k, int count,
                          ChainSignal& signal) noexcept
{
    const float smoothing = k.smoothing;
    const FloatQuad toneTarget = eachLayer ([&] (size_t i) { return setups[i].toneTarget; });
    const FloatQuad highKeep = eachLayer ([&] (size_t i) { return setups[i].highKeep; });
    const FloatQuad lowTarget = eachLayer ([&] (size_t i) { return setups[i].bandTargets[0]; });
    const FloatQuad midTarget = eachLayer ([&] (size_t i) { return setups[i].bandTargets[1]; });
    const FloatQuad highTarget = eachLayer ([&] (size_t i) { return setups[i].bandTargets[2]; });
    FloatQuad toneCoef = eachLayer ([&] (size_t i) { return layers[i].toneCoef; });
    FloatQuad toneLpL = eachLayer ([&] (size_t i) { return layers[i].toneLp[0]; });
    FloatQuad toneLpR = eachLayer ([&] (size_t i) { return layers[i].toneLp[1]; });
    FloatQuad low220L = eachLayer ([&] (size_t i) { return layers[i].bandState[0]; });
    FloatQuad low220R = eachLayer ([&] (size_t i) { return layers[i].bandState[1]; });
    FloatQuad low3500L = eachLayer ([&] (size_t i) { return layers[i].bandState[2]; });
    FloatQuad low3500R = eachLayer ([&] (size_t i) { return layers[i].bandState[3]; });
    FloatQuad lowGain = eachLayer ([&] (size_t i) { return layers[i].bandGains[0]; });
    FloatQuad midGain = eachLayer ([&] (size_t i) { return layers[i].bandGains[1]; });
    FloatQuad highGain = eachLayer ([&] (size_t i) { return layers[i].bandGains[2]; });

    for (int s = 0; s < count; ++s)
    {
        FloatQuad l, r;
        loadQuad (l, signal.left.data() + laneCount * s);
        loadQuad (r, signal.right.data() + laneCount * s);

        toneCoef += smoothing * (toneTarget - toneCoef);
        toneLpL += toneCoef * (l - toneLpL);
        l = toneLpL + highKeep * (l - toneLpL);
        toneCoef += smoothing * (toneTarget - toneCoef);
        toneLpR += toneCoef * (r - toneLpR);
        r = toneLpR + highKeep * (r - toneLpR);

        lowGain += smoothing * (lowTarget - lowGain);
        midGain += smoothing * (midTarget - midGain);
        highGain += smoothing * (highTarget - highGain);
        low220L += k.low220 * (l - low220L);
        low3500L += k.low3500 * (l - low3500L);
        storeQuad (signal.left.data() + laneCount * s, low220L * lowGain + (low3500L - low220L) * midGain + (l - low3500L) * highGain);
        low220R += k.low220 * (r - low220R);
        low3500R += k.low3500 * (r - low3500R);
        storeQuad (signal.right.data() + laneCount * s, low220R * lowGain + (low3500R - low220R) * midGain + (r - low3500R) * highGain);
    }

    for (size_t i = 0; i < layers.size(); ++i)
    {
        const int lane = (int) i;
        auto& layer = layers[i];
        layer.toneCoef = toneCoef[lane];
        layer.toneLp = { toneLpL[lane], toneLpR[lane] };
        layer.bandState = { low220L[lane], low220R[lane], low3500L[lane], low3500R[lane] };
        layer.bandGains = { lowGain[lane], midGain[lane], highGain[lane] };
    }
}

// echoStage for all three layers at once, one layer a lane; see toneStageSideBySide.
void echoStageSideBySide (Layers& layers, const Setups& setups, const EffectConstants& k, int count,
                          ChainSignal& signal) noexcept
{
    const float smoothing = k.smoothing;
    const FloatQuad distanceTarget = eachLayer ([&] (size_t i) { return setups[i].distanceTarget; });
    const FloatQuad longestDelay = quadOf (16382.0f, 16382.0f, 16382.0f, 16382.0f);
    FloatQuad distanceAmt = eachLayer ([&] (size_t i) { return layers[i].distanceAmt; });
    std::array<int, 3> echoWrite { layers[0].echoWrite, layers[1].echoWrite, layers[2].echoWrite };
    const std::array<float*, 3> echoL { layers[0].echoL.data(), layers[1].echoL.data(), layers[2].echoL.data() };
    const std::array<float*, 3> echoR { layers[0].echoR.data(), layers[1].echoR.data(), layers[2].echoR.data() };
    const std::array<const float*, 3> readL { echoL[0], echoL[1], echoL[2] }, readR { echoR[0], echoR[1], echoR[2] };

    for (int s = 0; s < count; ++s)
    {
        FloatQuad l, r;
        loadQuad (l, signal.left.data() + laneCount * s);
        loadQuad (r, signal.right.data() + laneCount * s);
        distanceAmt += smoothing * (distanceTarget - distanceAmt);
        const FloatQuad d = distanceAmt;
        for (size_t i = 0; i < echoL.size(); ++i)
        {
            echoL[i][echoWrite[i]] = l[(int) i];
            echoR[i][echoWrite[i]] = r[(int) i];
        }
        const FloatQuad delayR = lowerOf ((580.0f * d + 15.0f) * k.rateScale, longestDelay);
        const FloatQuad delayL = lowerOf ((920.0f * d + 53.0f) * k.rateScale, longestDelay);
        const FloatQuad writePos = quadOf ((float) echoWrite[0], (float) echoWrite[1], (float) echoWrite[2]);
        storeQuad (signal.left.data() + laneCount * s, (1.0f - 0.4f * d) * l + 0.8f * d * readEachLayer (readR, writePos - delayR, echoMask));
        storeQuad (signal.right.data() + laneCount * s, (1.0f - 0.4f * d) * r + 0.8f * d * readEachLayer (readL, writePos - delayL, echoMask));
        for (auto& write : echoWrite)
            write = (write + 1) & echoMask;
    }

    for (size_t i = 0; i < layers.size(); ++i)
    {
        layers[i].distanceAmt = distanceAmt[(int) i];
        layers[i].echoWrite = echoWrite[i];
    }
}

// widthStage for all three layers at once, for a chunk without a crossfade restart. The layers'
// outputs are added to the sums in layer order, as one layer after the other would.
void widthStageSideBySide (Layers& layers, const Setups& setups, const EffectConstants& k, const Feeds& feeds,
                           int count, const ChainSignal& signal, float* sumL, float* sumR) noexcept
{
    const float smoothing = k.smoothing;
    const FloatQuad widthTarget = eachLayer ([&] (size_t i) { return setups[i].widthTarget; });
    const FloatQuad fadeFromL = eachLayer ([&] (size_t i) { return layers[i].fadeFrom[0]; });
    const FloatQuad fadeFromR = eachLayer ([&] (size_t i) { return layers[i].fadeFrom[1]; });
    const FloatQuad one = quadOf (1.0f, 1.0f, 1.0f, 1.0f);
    FloatQuad widthAmt = eachLayer ([&] (size_t i) { return layers[i].widthAmt; });
    FloatQuad fade = eachLayer ([&] (size_t i) { return layers[i].fade; });
    FloatQuad lastL = eachLayer ([&] (size_t i) { return layers[i].lastOut[0]; });
    FloatQuad lastR = eachLayer ([&] (size_t i) { return layers[i].lastOut[1]; });

    for (int s = 0; s < count; ++s)
    {
        FloatQuad l, r;
        loadQuad (l, signal.left.data() + laneCount * s);
        loadQuad (r, signal.right.data() + laneCount * s);

        widthAmt += smoothing * (widthTarget - widthAmt);
        const FloatQuad mid = 0.5f * (l + r), side = 0.5f * (l - r) * widthAmt;

        fade = lowerOf (fade + k.fadeStep, one);
        lastL = (1.0f - fade) * fadeFromL + fade * (mid + side);
        lastR = (1.0f - fade) * fadeFromR + fade * (mid - side);
        const auto i = (size_t) s;
        const FloatQuad level = quadOf (feeds[0].level[i], feeds[1].level[i], feeds[2].level[i]);
        const FloatQuad addL = level * lastL, addR = level * lastR;
        sumL[s] = ((sumL[s] + addL[0]) + addL[1]) + addL[2];
        sumR[s] = ((sumR[s] + addR[0]) + addR[1]) + addR[2];
    }

    for (size_t i = 0; i < layers.size(); ++i)
    {
        const int lane = (int) i;
        auto& layer = layers[i];
        layer.widthAmt = widthAmt[lane];
        layer.fade = fade[lane];
        layer.lastOut = { lastL[lane], lastR[lane] };
    }
}

bool runsInChunk (const LayerFeed& feed, int count) noexcept
{
    return std::any_of (feed.runs.begin(), feed.runs.begin() + count, [] (bool runs) { return runs; });
}

// A layer whose chain runs on no sample of the chunk (off, and faded out) adds nothing and keeps
// its state; only a sound change still restarts its crossfade, as applyEffects would.
void restartFadeOnly (Engine::Layer& layer, const LayerFeed& feed, int count) noexcept
{
    if (std::any_of (feed.restartFade.begin(), feed.restartFade.begin() + count, [] (bool restart) { return restart; }))
    {
        layer.fadeFrom = layer.lastOut;
        layer.fade = 0.0f;
    }
}

// The three layers can run side by side over a chunk where each one's chain runs on every sample
// and none restarts its crossfade: then every layer takes the same steps.
bool sideBySide (const Feeds& feeds, int count) noexcept
{
    return std::all_of (feeds.begin(), feeds.end(), [count] (const LayerFeed& feed)
    {
        return std::all_of (feed.runs.begin(), feed.runs.begin() + count, [] (bool runs) { return runs; })
               && std::none_of (feed.restartFade.begin(), feed.restartFade.begin() + count, [] (bool restart) { return restart; });
    });
}

// A chain at rest holds nothing above this level: from there it adds less than 1e-17 to the
// output, far below anything a float signal or a listener can resolve.
constexpr float restLevel = 1.0e-20f;
constexpr int longestLine = echoMask + 1;

bool atRest (float x) noexcept { return std::abs (x) <= restLevel; }

float segmentPeak (const std::vector<float>& line, int from, int count, int mask) noexcept
{
    float peak = 0.0f;
    for (int j = 0; j < count; ++j)
        peak = std::max (peak, std::abs (line[(size_t) ((from + j) & mask)]));
    return peak;
}

bool silentFeed (const LayerFeed& feed, int count) noexcept
{
    for (int s = 0; s < count; ++s)
        if (feed.runs[(size_t) s] && (feed.left[(size_t) s] != 0.0f || feed.right[(size_t) s] != 0.0f))
            return false;
    return true;
}

// After a chain ran from the given write positions: counts how long its delay lines have only
// been written values at rest, so every slot is known to hold one once a whole line has passed.
void noteLineLevels (Engine::Layer& layer, const LayerFeed& feed, int count, int resFrom, int echoFrom) noexcept
{
    const int resCount = (layer.resWrite - resFrom) & resonatorMask;
    const int echoCount = (layer.echoWrite - echoFrom) & echoMask;
    const bool quiet = silentFeed (feed, count)
                       && std::max ({ segmentPeak (layer.resL, resFrom, resCount, resonatorMask),
                                      segmentPeak (layer.resR, resFrom, resCount, resonatorMask),
                                      segmentPeak (layer.echoL, echoFrom, echoCount, echoMask),
                                      segmentPeak (layer.echoR, echoFrom, echoCount, echoMask) })
                              <= restLevel;
    layer.quietLineSamples = quiet ? std::min (layer.quietLineSamples + echoCount, longestLine) : 0;
}

// A layer's chain can rest through a chunk of silent input once its lines and filters hold only
// values at rest and its controls and crossfade have settled: it would add less than 1e-17. Its
// state stays as it is until the input sounds again, except that the lines' write positions move
// on: the interpolated reads round by their absolute position.
bool chainRests (const Engine::Layer& layer, const LayerSetup& setup, const EffectConstants& k, const LayerFeed& feed,
                 int count) noexcept
{
    const auto quiet = [] (const auto& values) { return std::all_of (values.begin(), values.end(), atRest); };
    return layer.quietLineSamples >= longestLine && layer.fade == 1.0f && quiet (layer.toneLp)
           && quiet (layer.bandState) && quiet (layer.lastOut) && controlsSettled (layer, setup, k)
           && std::none_of (feed.restartFade.begin(), feed.restartFade.begin() + count, [] (bool restart) { return restart; })
           && silentFeed (feed, count);
}

void restThrough (Engine::Layer& layer, const LayerFeed& feed, int count) noexcept
{
    const auto steps = (int) std::count (feed.runs.begin(), feed.runs.begin() + count, true);
    layer.resWrite = (layer.resWrite + steps) & resonatorMask;
    layer.echoWrite = (layer.echoWrite + steps) & echoMask;
}

// Every layer's effect chain over a chunk, summing their outputs into sumL and sumR. The layers run
// side by side where they can; the result is the same. Returns whether any chain ran; the sums
// are left untouched when none did.
bool applyLayerEffects (Layers& layers, const Setups& setups, const EffectConstants& k, const Feeds& feeds, int count,
                        float* sumL, float* sumR) noexcept
{
    std::array<bool, 3> runs {};
    std::array<int, 3> resFrom {}, echoFrom {};
    for (size_t i = 0; i < layers.size(); ++i)
    {
        runs[i] = runsInChunk (feeds[i], count);
        if (runs[i] && chainRests (layers[i], setups[i], k, feeds[i], count))
        {
            restThrough (layers[i], feeds[i], count);
            runs[i] = false;
        }
        resFrom[i] = layers[i].resWrite;
        echoFrom[i] = layers[i].echoWrite;
    }
    if (std::none_of (runs.begin(), runs.end(), [] (bool r) { return r; }))
    {
        for (size_t i = 0; i < layers.size(); ++i)
            restartFadeOnly (layers[i], feeds[i], count);
        return false;
    }
    std::fill_n (sumL, count, 0.0f);
    std::fill_n (sumR, count, 0.0f);

    ChainSignal signal;
    const bool allRun = std::all_of (runs.begin(), runs.end(), [] (bool r) { return r; });
    if (allRun && sideBySide (feeds, count))
    {
        combStageSideBySide (layers, setups, k, feeds, count, signal);
        toneStageSideBySide (layers, setups, k, count, signal);
        echoStageSideBySide (layers, setups, k, count, signal);
        widthStageSideBySide (layers, setups, k, feeds, count, signal, sumL, sumR);
    }
    else
    {
        for (size_t i = 0; i < layers.size(); ++i)
        {
            if (! runs[i])
            {
                restartFadeOnly (layers[i], feeds[i], count);
                continue;
            }
            const auto apply = controlsSettled (layers[i], setups[i], k) ? applyEffects<false> : applyEffects<true>;
            apply (layers[i], setups[i], k, feeds[i], count, signal, (int) i, sumL, sumR);
        }
    }

    for (size_t i = 0; i < layers.size(); ++i)
        if (runs[i])
            noteLineLevels (layers[i], feeds[i], count, resFrom[i], echoFrom[i]);
    return true;
}

// Per-block constants of the layers' sources and their followers.
struct SourceConstants
{
    float pitchGlide = 0.0f;
    float attackFollow = 0.0f, closedFollow = 0.0f;
    float snapDecay = 0.0f;
};

// What detection found on each sample of a chunk.
struct ChunkDetection
{
    std::array<LayerDetection, chunkLength> hits;
    std::array<bool, chunkLength> gate;
    std::array<float, chunkLength> hitLevels, inputLevels;
};

// One step of the follower of the input's held RMS, for layers without their own envelope.
inline void follow (Engine::Layer& layer, const LayerSetup& setup, const SourceConstants& c, const LayerDetection& hit,
                    bool open) noexcept
{
    const float followTarget = open ? hit.heldRms : 0.0f;
    const float followCoef = open ? (layer.envFollow < hit.heldRms ? c.attackFollow : setup.followRelease) : c.closedFollow;
    layer.envFollow = followTarget + (layer.envFollow - followTarget) * followCoef;
}

// Whether the gate keeps every follower's target at zero through the chunk.
bool followsNothing (const ChunkDetection& d, int count) noexcept
{
    for (int s = 0; s < count; ++s)
        if (d.gate[(size_t) s] && d.hits[(size_t) s].heldRms != 0.0f)
            return false;
    return true;
}

// Whether an active layer stays silent through the whole chunk: no start, its sound and level
// unchanged, its own envelope (if it has one) finished, and nothing to play: no voice of a
// one-shot, or a follower at zero that the closed gate keeps there. Synth voices and the
// plucked string keep their own motion.
bool staysSilent (const Engine::Layer& layer, const LayerSetup& setup, const LayerParams& lp, const LinearRamp& level,
                  const ChunkDetection& d, int count) noexcept
{
    if (! setup.active || ! level.settled() || soundChanges (layer, setup)
        || (lp.adsr && layer.envStage != envelopeStage::idle))
        return false;
    if (std::any_of (d.hits.begin(), d.hits.begin() + count, [] (const LayerDetection& h) { return h.trigger; }))
        return false;

    if (setup.user == nullptr && (setup.info->synth || setup.row == stringRow))
        return false;
    if (setup.user != nullptr || setup.info->hit)
        return std::all_of (layer.voices.begin(), layer.voices.end(), [] (const auto& v) { return v.pos < 0.0; });
    return lp.adsr || (layer.envFollow == 0.0f && followsNothing (d, count));
}

// Moves a silent layer's running state through the chunk exactly as the sample loop would, and
// hands its chain silence.
void passSilently (Engine::Layer& layer, const LayerSetup& setup, const SourceConstants& c, const ChunkDetection& d,
                   bool pitchJumps, bool releaseOnGateClose, float level, int count, LayerFeed& feed) noexcept
{
    // Each piece of state moves on by itself; one that a step would leave as it is is left alone.
    if (layer.envStage != envelopeStage::idle || layer.envFollow != 0.0f || ! followsNothing (d, count))
        for (int s = 0; s < count; ++s)
        {
            const bool open = d.gate[(size_t) s];
            advanceEnvelope (layer, setup.envelope, false, releaseOnGateClose && ! open);
            follow (layer, setup, c, d.hits[(size_t) s], open);
        }

    if (pitchJumps || ! settled (layer.pitchFreq, setup.targetFrequency, c.pitchGlide))
        for (int s = 0; s < count; ++s)
        {
            if (s == 0 && pitchJumps)
                layer.pitchFreq = setup.targetFrequency;
            else
                layer.pitchFreq += c.pitchGlide * (setup.targetFrequency - layer.pitchFreq);
        }

    if (setup.user == nullptr && setup.info->isTexture())
        for (int s = 0; s < count; ++s)
            layer.loopPos = wrapToLoop (layer.loopPos + setup.bankStep);

    if (layer.snapAccent != 0.0f)
        for (int s = 0; s < count; ++s)
            layer.snapAccent *= c.snapDecay;

    layer.noteSamples += count;
    std::fill_n (feed.level.begin(), count, level);
    std::fill_n (feed.runs.begin(), count, true);
    std::fill_n (feed.restartFade.begin(), count, false);
    std::fill_n (feed.left.begin(), count, 0.0f);
    std::fill_n (feed.right.begin(), count, 0.0f);
}

// The layers' sum driven by the shadow into tanh under the ceiling, scaled back and by the mix.
// The layers never exceed the input's own envelope by much, whatever their gains.
void shapeWet (const float* sumL, const float* sumR, const ChunkDetection& d, const float* envelopePeaks,
               const float* shadows, const float* mixes, int count, float* wetL, float* wetR) noexcept
{
    std::array<float, chunkLength> ceiling;
    for (int s = 0; s < count; ++s)
    {
        const auto i = (size_t) s;
        ceiling[i] = std::max (envelopePeaks[s] * d.hitLevels[i], d.inputLevels[i]) + 0.01f;
        const float drive = 2.1f * shadows[s] / ceiling[i];
        wetL[s] = drive * sumL[s];
        wetR[s] = drive * sumR[s];
    }
    fastTanhBlock (wetL, count);
    fastTanhBlock (wetR, count);
    for (int s = 0; s < count; ++s)
    {
        const float scale = ceiling[(size_t) s] * mixes[s];
        wetL[s] *= scale;
        wetR[s] *= scale;
    }
}

} // namespace

// The plucked string of its own row: a Karplus-Strong loop at the layer's pitch, excited on each
// start by one period of sine plus noise.
float Engine::pluckString (Layer& layer, bool start) noexcept
{
    const double sr = sampleRate;
    const float period = juce::jlimit (8.0f, 8190.0f, (float) (sr / layer.pitchFreq) - 0.5f);
    if (start)
    {
        std::fill (layer.pluck.begin(), layer.pluck.end(), 0.0f);
        layer.pluckIndex = 0;
        layer.pluckPrev = 0.0f;
        layer.pluckExcite = layer.pluckExciteLength = (int) std::ceil (period);
    }
    const float y = readInterpolated (layer.pluck.data(), (float) layer.pluckIndex - period, pluckRing - 1);
    float excitation = 0.0f;
    if (layer.pluckExcite > 0)
    {
        const double progress = (double) (layer.pluckExciteLength - layer.pluckExcite) / layer.pluckExciteLength;
        excitation = (float) (0.55 * std::sin (twoPi * progress)) + 0.25f * (2.0f * rng.nextFloat() - 1.0f);
        --layer.pluckExcite;
    }
    layer.pluck[(size_t) layer.pluckIndex] = (layer.pluckPrev + y) * 0.4985f + excitation;
    layer.pluckPrev = y;
    layer.pluckIndex = (layer.pluckIndex + 1) & (pluckRing - 1);
    return 0.32f * y;
}

float Engine::Layer::readUser (const UserSample& s, double rate, float& right) noexcept
{
    right = 0.0f;
    float left = 0.0f;
    for (auto& voice : voices)
    {
        if (voice.pos < 0.0)
            continue;
        if ((int) voice.pos + 1 >= s.frames())
        {
            voice.pos = -1.0;
            continue;
        }
        left += interpolate (s.left.data(), voice.pos);
        right += interpolate (s.right.data(), voice.pos);
        voice.pos += rate;
    }
    return left;
}

void Engine::processLayers (float* left, float* right, int n, const Params& p) noexcept
{
    auto chain = beginOutputChain (p, true);
    const auto detector = layerDetectorSetup (p);  // consumes the MIDI note-on flag
    if (n <= 0 || bank == nullptr)
    {
        endOutputChain (chain);
        return;
    }

    const double sr = sampleRate;
    if (p.pitchMode < 1)
        trackPitch (left, right, n, true);
    else
        trackPitchV2 (left, right, n, p);

    // MIDI pitch wins over the tracker; a new MIDI note makes tracking layers jump to it.
    float pitch = trackedPitch;
    bool midiNoteChange = false;
    if (midiHz > 0.0f)
    {
        pitch = midiHz;
        midiNoteChange = midiHzPrev <= 0.0f || std::abs (12.0f * std::log2 (midiHz / midiHzPrev)) > 0.5f;
    }
    midiHzPrev = midiHz;

    const bool anySolo = std::any_of (p.layers.begin(), p.layers.end(), [] (const LayerParams& l) { return l.on && l.solo; });
    std::array<LayerSetup, 3> setups;
    for (size_t i = 0; i < setups.size(); ++i)
    {
        const auto& l = p.layers[i];
        setups[i] = setupLayer (l, l.on && (! anySolo || l.solo), p.trigger, sr, pitch);
    }

    const auto levelTarget = [&] (size_t i) { return setups[i].active ? 0.01f * p.layers[i].level : 0.0f; };
    if (shadowSmooth.current < 0.0f)
    {
        // First block after a reset: start at the targets instead of gliding from stale values.
        shadowSmooth.jumpTo (p.shadow / 100.0f * shadowScale);
        mixSmooth.jumpTo (0.01f * p.mix);
        outputSmooth.jumpTo (dbToGain (p.output));
        for (size_t i = 0; i < levelSmooth.size(); ++i)
            levelSmooth[i].jumpTo (levelTarget (i));
    }
    shadowSmooth.setTarget (p.shadow / 100.0f * shadowScale);
    mixSmooth.setTarget (0.01f * p.mix);
    outputSmooth.setTarget (dbToGain (p.output));
    for (size_t i = 0; i < levelSmooth.size(); ++i)
        levelSmooth[i].setTarget (levelTarget (i));

    EffectConstants effects;
    effects.smoothing = 1.0f - onePole (0.025, sr);
    effects.combPeriod = juce::jlimit (18.0f, 8190.0f, (float) (sr / std::max (pitch, 40.0f)));
    effects.low220 = (float) (1.0 - std::exp (-twoPi * 220.0 / sr));
    effects.low3500 = (float) (1.0 - std::exp (-twoPi * 3500.0 / sr));
    effects.fadeStep = (float) (1.0 / (0.005 * sr));
    effects.rateScale = (float) (sr / 48000.0);
    SourceConstants sources;
    sources.pitchGlide = 1.0f - onePole (0.006, sr);
    sources.attackFollow = onePole (0.003, sr);
    sources.closedFollow = onePole (0.06, sr);
    sources.snapDecay = onePole (0.008, sr);
    const bool releaseOnGateClose = p.trigger == 0;

    std::array<LayerFeed, 3> feeds;
    std::array<bool, 3> feedRests {};  // the feed holds a resting layer's zeros; the first chunk is the longest
    ChunkDetection detected;
    static_assert (chunkLength <= MixDown::capacity);
    MixDown mixDown;
    for (int chunkStart = 0; chunkStart < n; chunkStart += chunkLength)
    {
        const int count = std::min (chunkLength, n - chunkStart);
        const float* inL = left + chunkStart;
        const float* inR = right + chunkStart;
        std::array<float, chunkLength> sumL, sumR, envelopePeaks;
        std::fill_n (envelopePeaks.begin(), count, 0.0f);

        // A layer that is off, faded out and finished, with its sound unchanged, has nothing to do
        // on any sample of the chunk.
        std::array<bool, 3> resting {};
        for (size_t i = 0; i < layers.size(); ++i)
        {
            const auto& layer = layers[i];
            const auto& setup = setups[i];
            resting[i] = ! setup.active && levelSmooth[i].restsAt (0.0f) && layer.envStage == envelopeStage::idle
                         && ! soundChanges (layer, setup);
            if (resting[i] && ! feedRests[i])
            {
                auto& feed = feeds[i];
                std::fill_n (feed.level.begin(), count, 0.0f);
                std::fill_n (feed.runs.begin(), count, false);
                std::fill_n (feed.restartFade.begin(), count, false);
            }
            feedRests[i] = resting[i];
        }

        // Detection runs ahead through the chunk: nothing the layers do feeds back into it.
        for (int s = 0; s < count; ++s)
        {
            detectLayer (inL[s], inR[s], chunkStart + s == 0, detector, detected.hits[(size_t) s]);
            detected.gate[(size_t) s] = gateOpen;
            detected.hitLevels[(size_t) s] = hitLevel;
            detected.inputLevels[(size_t) s] = inputEnv;
        }

        // A layer that stays silent through the chunk only moves its state on.
        std::array<bool, 3> silent {};
        for (size_t i = 0; i < layers.size(); ++i)
        {
            silent[i] = ! resting[i] && staysSilent (layers[i], setups[i], p.layers[i], levelSmooth[i], detected, count);
            if (silent[i])
                passSilently (layers[i], setups[i], sources, detected, chunkStart == 0 && midiNoteChange && setups[i].track,
                              releaseOnGateClose, levelSmooth[i].target, count, feeds[i]);
        }

        std::array<bool, 3> plays {};
        for (size_t i = 0; i < layers.size(); ++i)
            plays[i] = ! resting[i] && ! silent[i];
        const bool anyPlays = std::any_of (plays.begin(), plays.end(), [] (bool p) { return p; });
        for (size_t i = 0; i < layers.size(); ++i)
            if (plays[i])
                levelSmooth[i].fill (feeds[i].level.data(), count);

        for (int s = 0; anyPlays && s < count; ++s)
        {
            const int s0 = chunkStart + s;
            const auto& hit = detected.hits[(size_t) s];
            const bool open = detected.gate[(size_t) s];

            float envelopePeak = 0.0f;
            for (size_t i = 0; i < layers.size(); ++i)
            {
                if (! plays[i])
                    continue;
                auto& layer = layers[i];
                auto& feed = feeds[i];
                const auto& lp = p.layers[i];
                const auto& setup = setups[i];
                const float m = feed.level[(size_t) s];
                const bool playsSynth = setup.user == nullptr && setup.info->synth;
                feed.restartFade[(size_t) s] = false;
                feed.runs[(size_t) s] = false;

                // A new sound cuts the voices and crossfades from the last output; with the gate
                // open it starts at once instead of waiting for the next hit.
                bool start = hit.trigger && setup.active;
                if (soundChanges (layer, setup))
                {
                    layer.curTex = setup.row;
                    layer.curSampleId = sampleIdOf (setup);
                    for (auto& voice : layer.voices)
                        voice.pos = -1.0;
                    layer.noteSamples = 0;
                    feed.restartFade[(size_t) s] = true;
                    start = start || (setup.active && open);
                }

                if (start)
                {
                    if (playsSynth)
                        feed.restartFade[(size_t) s] = true;
                    layer.noteSamples = 0;
                    layer.snapAccent = 1.0f;
                    if (setup.user != nullptr || setup.info->hit)
                        layer.triggerHit (rng);
                }

                advanceEnvelope (layer, setup.envelope, start, releaseOnGateClose && ! open);
                if (! (m > 0.0f || setup.active))
                    continue;
                feed.runs[(size_t) s] = true;

                follow (layer, setup, sources, hit, open);

                // A new MIDI note makes tracking layers jump instead of glide.
                if (s0 == 0 && midiNoteChange && setup.track)
                    layer.pitchFreq = setup.targetFrequency;
                else
                    layer.pitchFreq += sources.pitchGlide * (setup.targetFrequency - layer.pitchFreq);

                float gain;
                if (lp.adsr)
                {
                    gain = hit.velocity * layer.envLevel;
                    envelopePeak = std::max (envelopePeak, layer.envLevel);
                }
                else if (setup.user != nullptr || setup.info->hit)
                {
                    gain = hit.velocity;
                }
                else
                {
                    // envFollow^0.75 as two square roots: within a rounding of pow, far cheaper.
                    const float e = std::max (layer.envFollow, 0.0f);
                    gain = std::sqrt (e * std::sqrt (e));
                }

                // Without gain a synth voice or a loop only moves on: what it would play is muted.
                const bool muted = gain == 0.0f;
                float l = 0.0f, r = 0.0f;
                if (setup.user != nullptr)
                    l = layer.readUser (*setup.user, setup.userStep, r);
                else if (setup.row == stringRow)
                    l = r = pluckString (layer, start);
                else if (setup.info->synth)
                    l = synth (layer, synthType (setup.row), layer.pitchFreq, r, start, muted);
                else if (setup.info->hit)
                    l = layer.readHit (*bank, setup.row, setup.bankStep, r);
                else
                {
                    if (! muted)
                        l = readLoop (bank->loops[(size_t) setup.row], layer.loopPos, r);
                    layer.loopPos = wrapToLoop (layer.loopPos + setup.bankStep);
                }
                ++layer.noteSamples;

                gain *= 1.0f + 0.008f * lp.snap * layer.snapAccent;
                layer.snapAccent *= sources.snapDecay;
                feed.left[(size_t) s] = l * gain;
                feed.right[(size_t) s] = r * gain;
            }

            envelopePeaks[(size_t) s] = envelopePeak;
        }

        const bool anyChainRan = applyLayerEffects (layers, setups, effects, feeds, count, sumL.data(), sumR.data());

        // The wet bus under the input's envelope, mixed with the dry signal, gathered for the
        // output chain a chunk at a time: a chunk fills the gathering exactly. Without a chain
        // running, every wet sample is zero.
        std::array<float, chunkLength> shadows, mixes;
        shadowSmooth.fill (shadows.data(), count);
        mixSmooth.fill (mixes.data(), count);
        outputSmooth.fill (mixDown.outputGain.data(), count);
        if (anyChainRan)
            shapeWet (sumL.data(), sumR.data(), detected, envelopePeaks.data(), shadows.data(), mixes.data(), count,
                      mixDown.wetL.data(), mixDown.wetR.data());
        else
        {
            std::fill_n (mixDown.wetL.begin(), count, 0.0f);
            std::fill_n (mixDown.wetR.begin(), count, 0.0f);
        }
        for (int s = 0; s < count; ++s)
        {
            const auto i = (size_t) s;
            const float dry = dryGain (mixes[i], shadows[i]);
            mixDown.inL[i] = inL[s];
            mixDown.inR[i] = inR[s];
            mixDown.mixL[i] = dry * inL[s] + mixDown.wetL[i];
            mixDown.mixR[i] = dry * inR[s] + mixDown.wetR[i];
        }
        std::copy_n (detected.gate.begin(), count, mixDown.gate.begin());
        mixDown.start = chunkStart;
        mixDown.count = count;
        flushMix (mixDown, chain, left, right);
    }

    endOutputChain (chain);
}

} // namespace tdr
