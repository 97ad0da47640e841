// The classic processing path: the three layers are mixed into one bus that passes shared stages
// (comb on the input's pitch, tone filter, snap, shadow amount, distance echo, a normaliser under
// the input's envelope, width and mix) and the reduced output chain. Kept so projects from older
// versions sound as they did.
#include "dsp/engine/Engine.h"

#include "dsp/core/FloatQuad.h"
#include "dsp/library/LibraryTable.h"
#include "dsp/paths/PathCommon.h"
#include "dsp/library/SoundBank.h"

#include <cmath>

namespace tdr
{
using namespace path;

namespace
{
constexpr int combMask = 8191;
constexpr int roomMask = 16383;
constexpr float classicEnvelopeSilence = 0.0001f;  // where a classic layer's release ends

// The samples are worked in chunks: first the detector, then the layers sample by sample in the
// order the random draws need, then each stage of the bus over the whole chunk with its state in
// registers, then the mix-down through the output chain.
constexpr int chunkLength = 64;

// The bus signal of a chunk between stages, and what the first pass notes for the later ones.
struct BusChunk
{
    std::array<float, chunkLength> left, right;
    std::array<float, chunkLength> transient;  // the detector's, for the snap boost
    std::array<float, chunkLength> ceiling;    // the level the bus is kept under
    std::array<bool, chunkLength> gate;
};

// The bus controls' smoothed values over a chunk.
struct BusControls
{
    std::array<float, chunkLength> lock, shadow, distance, width, mix;
};

void fillRamp (LinearRamp& ramp, float* values, int count) noexcept
{
    for (int s = 0; s < count; ++s)
        values[s] = ramp.next();
}

// Comb resonator tuned to the input's pitch. Its writes go through tanh in batches: the comb
// reads 18 or more samples back, so up to 16 writes can wait without any read missing them.
void combStage (Engine& e, int period, const float* lock, float* left, float* right, int count) noexcept
{
    constexpr int batchLength = 16;
    std::array<float, 2 * batchLength> feedback;  // left and right, interleaved
    for (int start = 0; start < count; start += batchLength)
    {
        const int length = std::min (batchLength, count - start);
        for (int j = 0; j < length; ++j)
        {
            const int s = start + j;
            const auto k = (size_t) ((e.combWrite + j - period) & combMask);
            const float delayedL = e.combL[k], delayedR = e.combR[k];
            feedback[(size_t) (2 * j)] = 0.8f * lock[s] * delayedL + left[s];
            feedback[(size_t) (2 * j + 1)] = 0.8f * lock[s] * delayedR + right[s];
            left[s] = left[s] * (1.0f - 0.5f * lock[s]) + 0.95f * lock[s] * delayedL;
            right[s] = right[s] * (1.0f - 0.5f * lock[s]) + 0.95f * lock[s] * delayedR;
        }
        fastTanhBlock (feedback.data(), 2 * length);
        for (int j = 0; j < length; ++j)
        {
            const auto k = (size_t) ((e.combWrite + j) & combMask);
            e.combL[k] = feedback[(size_t) (2 * j)];
            e.combR[k] = feedback[(size_t) (2 * j + 1)];
        }
        e.combWrite = (e.combWrite + length) & combMask;
    }
}

// The trapezoidal state-variable low-pass of the tone stage, keeping `highKeep` of what it takes
// away. Both channels run side by side in the lanes of one quad (left in lane 0, right in lane 1),
// so the filter's feedback never waits on moves between registers; each lane rounds as the same
// steps on single floats would.
struct ToneFilter
{
    float a1, a2, a3, highKeep;

    FloatQuad process (FloatQuad x, FloatQuad& ic1, FloatQuad& ic2) const noexcept
    {
        const FloatQuad diff = x - ic2;
        const FloatQuad band = a1 * ic1 + a2 * diff;
        const FloatQuad low = ic2 + a2 * ic1 + a3 * diff;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        return low + highKeep * (x - low);
    }
};

void toneStage (const ToneFilter& filter, std::array<float, 4>& state, float* left, float* right, int count) noexcept
{
    FloatQuad ic1 = quadOf (state[0], state[2], 0.0f), ic2 = quadOf (state[1], state[3], 0.0f);
    for (int s = 0; s < count; ++s)
    {
        const FloatQuad y = filter.process (quadOf (left[s], right[s], 0.0f), ic1, ic2);
        left[s] = y[0];
        right[s] = y[1];
    }
    state = { ic1[0], ic2[0], ic1[1], ic2[1] };
}

// The echo's delays in samples at distance d. They are worked out again only when d moves.
struct EchoDelays
{
    double sampleRate;
    float distance = -1.0f;
    int left = 0, right = 0;

    void follow (float d) noexcept
    {
        if (d == distance)
            return;
        distance = d;
        right = (int) ((580.0f * d + 15.0f) * sampleRate / 48000.0);
        left = (int) ((920.0f * d + 53.0f) * sampleRate / 48000.0);
    }
};

// Distance: a short cross-channel echo.
void echoStage (Engine& e, EchoDelays& delays, const float* distance, float* left, float* right, int count) noexcept
{
    float* roomL = e.roomL.data();
    float* roomR = e.roomR.data();
    int write = e.roomWrite;
    for (int s = 0; s < count; ++s)
    {
        const float d = distance[s];
        delays.follow (d);
        const float yL = left[s], yR = right[s];
        roomL[write] = yL;
        roomR[write] = yR;
        left[s] = yL * (1.0f - 0.4f * d) + 0.8f * d * roomR[(write - delays.right) & roomMask];
        right[s] = yR * (1.0f - 0.4f * d) + 0.8f * d * roomL[(write - delays.left) & roomMask];
        write = (write + 1) & roomMask;
    }
    e.roomWrite = write;
}

// The layers never exceed the input's own envelope by much, whatever the boosts: the bus goes
// through tanh scaled to the ceiling.
void keepUnderCeiling (const float* ceiling, float* left, float* right, int count) noexcept
{
    std::array<float, 2 * chunkLength> scaled;  // left and right, interleaved
    for (int s = 0; s < count; ++s)
    {
        scaled[(size_t) (2 * s)] = left[s] / ceiling[s];
        scaled[(size_t) (2 * s + 1)] = right[s] / ceiling[s];
    }
    fastTanhBlock (scaled.data(), 2 * count);
    for (int s = 0; s < count; ++s)
    {
        left[s] = scaled[(size_t) (2 * s)] * ceiling[s];
        right[s] = scaled[(size_t) (2 * s + 1)] * ceiling[s];
    }
}
} // namespace

float path::classicToneCutoff (float tone, int characterIndex, double sampleRate) noexcept
{
    const float fc = character (characterIndex).toneFactor * tone;
    return fc < 40.0f ? 40.0f : std::min (fc, (float) (0.45 * sampleRate));
}

void Engine::processClassic (float* left, float* right, int n, const Params& p) noexcept
{
    auto chain = beginOutputChain (p, false);
    if (n <= 0 || bank == nullptr)
    {
        endOutputChain (chain);
        return;
    }

    const double sr = sampleRate;
    trackPitch (left, right, n, false);

    const bool anySolo = std::any_of (p.layers.begin(), p.layers.end(), [] (const LayerParams& l) { return l.on && l.solo; });
    std::array<bool, 3> active {};
    for (size_t i = 0; i < active.size(); ++i)
        active[i] = p.layers[i].on && (! anySolo || p.layers[i].solo);

    const float distanceTarget = juce::jlimit (0.0f, 1.0f, p.distance / 100.0f + (p.character == haze ? hazeDistance : 0.0f));
    if (shadowSmooth.current < 0.0f)
    {
        // First block after a reset: start every ramp at its target instead of gliding from stale values.
        shadowSmooth.jumpTo (p.shadow / 100.0f * shadowScale);
        mixSmooth.jumpTo (p.mix / 100.0f);
        outputSmooth.jumpTo (dbToGain (p.output));
        widthSmooth.jumpTo (p.width / 100.0f);
        distanceSmooth.jumpTo (p.distance / 100.0f);
        pitchLockSmooth.jumpTo (p.pitchLock / 100.0f);
        for (size_t i = 0; i < levelSmooth.size(); ++i)
            levelSmooth[i].jumpTo (active[i] ? p.layers[i].level / 100.0f : 0.0f);
    }
    shadowSmooth.setTarget (p.shadow / 100.0f * shadowScale);
    mixSmooth.setTarget (p.mix / 100.0f);
    outputSmooth.setTarget (dbToGain (p.output));
    widthSmooth.setTarget (p.width / 100.0f);
    distanceSmooth.setTarget (distanceTarget);
    pitchLockSmooth.setTarget (p.pitchLock / 100.0f);
    for (size_t i = 0; i < levelSmooth.size(); ++i)
        levelSmooth[i].setTarget (active[i] ? p.layers[i].level / 100.0f : 0.0f);

    const auto& ch = character (p.character);
    const float fc = classicToneCutoff (p.tone, p.character, sr);
    const float g = (float) std::tan (juce::MathConstants<double>::pi * fc / sr);
    const float a1 = 1.0f / (1.0f + g * (g + ch.damping));
    const float a2 = g * a1;
    const float a3 = g * a2;
    const ToneFilter tone { a1, a2, a3, ch.highKeep };

    std::array<Envelope, 3> envelopes;
    std::array<int, 3> rows {}, synthTypes {};
    std::array<float, 3> octaveFactors {};  // synth rows play at the tracked pitch, octave shifted
    for (size_t i = 0; i < envelopes.size(); ++i)
    {
        envelopes[i] = envelopeFor (p.layers[i], p.trigger, sr, classicEnvelopeSilence);
        rows[i] = clampRow (p.layers[i].tex);
        synthTypes[i] = synthType (rows[i]);
        octaveFactors[i] = std::pow (2.0f, (float) juce::jlimit (-2, 2, p.layers[i].oct));
    }

    const int combPeriod = juce::jlimit (18, 8191, (int) std::round (sr / std::max (trackedPitch, 50.0f)));
    const float snapFactor = 1.0f + 2.2f * p.snap / 100.0f;
    const double rate = libRatio;
    const auto detector = classicDetectorSetup (p);
    const bool releaseOnGateClose = p.trigger == 0;
    EchoDelays echoDelays { sr };

    MixDown mixDown;
    for (int chunkStart = 0; chunkStart < n; chunkStart += chunkLength)
    {
        const int count = std::min (chunkLength, n - chunkStart);
        const float* inL = left + chunkStart;
        const float* inR = right + chunkStart;
        BusChunk bus;
        std::array<ClassicDetection, chunkLength> hits;
        detectClassicRun (inL, inR, count, detector, hits.data());

        for (int s = 0; s < count; ++s)
        {
            const auto& hit = hits[(size_t) s];
            float sumL = 0.0f, sumR = 0.0f, envelopePeak = 0.0f;
            for (size_t i = 0; i < layers.size(); ++i)
            {
                auto& layer = layers[i];
                const auto& lp = p.layers[i];
                const float m = levelSmooth[i].next();
                const bool start = hit.trigger && active[i];
                advanceEnvelope (layer, envelopes[i], start, releaseOnGateClose && ! hit.gateOpen);
                if (! (m > 0.0f || active[i]))
                    continue;

                const int row = rows[i];
                const auto& info = textures[(size_t) row];
                float l = 0.0f, r = 0.0f;
                if (info.synth)
                {
                    if (start)
                        layer.noteSamples = 0;
                    l = synth (layer, synthTypes[i], octaveFactors[i] * trackedPitch, r, start);
                    ++layer.noteSamples;
                }
                else if (info.hit)
                {
                    if (start)
                        layer.triggerHit (rng);
                    l = layer.readHit (*bank, row, rate, r);
                }
                else
                {
                    l = readLoop (bank->loops[(size_t) row], textureReadPos, r);
                }

                float gain = hit.follow;
                if (lp.adsr)
                {
                    gain = hit.velocity * layer.envLevel;
                    envelopePeak = std::max (envelopePeak, layer.envLevel);
                }
                sumL += l * gain * m;
                sumR += r * gain * m;
            }

            textureReadPos += rate;
            if (textureReadPos >= loopLength)
                textureReadPos -= loopLength;

            const auto at = (size_t) s;
            bus.left[at] = sumL;
            bus.right[at] = sumR;
            bus.transient[at] = hit.transient;
            bus.ceiling[at] = std::max (envelopePeak * hit.hitLevel, hit.envelope) + 0.01f;
            bus.gate[at] = hit.gateOpen;
        }

        BusControls controls;
        fillRamp (pitchLockSmooth, controls.lock.data(), count);
        fillRamp (shadowSmooth, controls.shadow.data(), count);
        fillRamp (distanceSmooth, controls.distance.data(), count);
        fillRamp (widthSmooth, controls.width.data(), count);
        fillRamp (mixSmooth, controls.mix.data(), count);

        combStage (*this, combPeriod, controls.lock.data(), bus.left.data(), bus.right.data(), count);
        toneStage (tone, toneState, bus.left.data(), bus.right.data(), count);
        for (int s = 0; s < count; ++s)
        {
            const auto at = (size_t) s;
            const float boost = (std::min (bus.transient[at], 4.0f) * snapFactor + 1.0f) * 2.1f;
            bus.left[at] = bus.left[at] * boost * controls.shadow[at];
            bus.right[at] = bus.right[at] * boost * controls.shadow[at];
        }
        echoStage (*this, echoDelays, controls.distance.data(), bus.left.data(), bus.right.data(), count);
        keepUnderCeiling (bus.ceiling.data(), bus.left.data(), bus.right.data(), count);

        for (int s = 0; s < count; ++s)
        {
            const auto at = (size_t) s;
            const float tL = bus.left[at], tR = bus.right[at];
            const float mix = controls.mix[at];
            const float mid = 0.5f * (tL + tR), side = 0.5f * (tL - tR) * controls.width[at];
            const float wetL = (mid + side) * mix, wetR = (mid - side) * mix;
            addToMix (mixDown, chain, inL[s], inR[s], wetL, wetR, mix, controls.shadow[at], bus.gate[at], left, right,
                      chunkStart + s);
        }
    }
    flushMix (mixDown, chain, left, right);

    endOutputChain (chain);
}

} // namespace tdr
