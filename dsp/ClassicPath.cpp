// The classic processing path: the three layers are mixed into one bus that passes shared stages
// (comb on the input's pitch, tone filter, snap, shadow amount, distance echo, a normaliser under
// the input's envelope, width and mix) and the reduced output chain. Kept so projects from older
// versions sound as they did.
#include "dsp/ShadowDSP.h"

#include "dsp/LibraryTable.h"
#include "dsp/PathCommon.h"
#include "dsp/TextureBank.h"

#include <cmath>

namespace tdr
{
using namespace path;

namespace
{
// Masks an index into 0..8191, negative ones included: a write position of 5 less a period of 100
// becomes 8097.
constexpr int combMask = 8191;
// Longest echo is 973 samples at 48 kHz and 3892 at 192 kHz, well inside the 16384 positions this
// mask spans.
constexpr int roomMask = 16383;
constexpr int hitStereoOffset = 14;  // samples between the channels of a hit: its stereo image
constexpr float envelopeSilence = 0.0001f;

// The trapezoidal state-variable low-pass of the tone stage, for one channel.
float toneFilter (float x, float& ic1, float& ic2, float a1, float a2, float a3, float highKeep) noexcept
{
    const float diff = x - ic2;
    const float band = a1 * ic1 + a2 * diff;
    const float low = ic2 + a2 * ic1 + a3 * diff;
    // Both integrator states are updated only after band and low are computed, since those need
    // the previous sample's states.
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    // Returns part of what the low-pass removed: highKeep at 0 gives the plain low-pass, at 1 the
    // unfiltered input.
    return low + highKeep * (x - low);
}
} // namespace

float path::classicToneCutoff (float tone, int characterIndex, double sampleRate) noexcept
{
    const float fc = character (characterIndex).toneFactor * tone;
    // The upper limit, 21600 Hz at 48 kHz, keeps the tangent in processLegacy away from its pole
    // at half the sample rate.
    return fc < 40.0f ? 40.0f : std::min (fc, (float) (0.45 * sampleRate));
}

// Moves 1 to 3 variants on from the last one, so with more than three variants no hit repeats its
// predecessor. Voices are taken in rotation, which overwrites the oldest start when all are busy.
void Engine::Layer::triggerHit (juce::Random& random) noexcept
{
    const int variant = (lastVariant + random.nextInt (3) + 1) % hitVariantCount;
    lastVariant = variant;
    voices[(size_t) nextVoice] = { 0.0, variant };
    nextVoice = (nextVoice + 1) % (int) voices.size();
}

// Sums every running voice, returns the left channel and sets the right. A negative position marks
// an idle voice, and an empty row yields silence on both channels.
float Engine::Layer::readHit (const TextureBank& library, int row, double rate, float& right) noexcept
{
    right = 0.0f;
    const auto& data = library.hits[(size_t) row];
    if (data.empty())
        return 0.0f;

    float left = 0.0f;
    for (auto& voice : voices)
    {
        if (voice.pos < 0.0)
            continue;
        const int i = (int) voice.pos;
        // Stops one sample early so that the sample after i, needed to interpolate, still lies
        // inside this variant and not in the next one.
        if (i > hitLength - 2)
        {
            voice.pos = -1.0;
            continue;
        }
        const float* variant = data.data() + (size_t) hitLength * (size_t) voice.hitVariant;
        left += interpolate (variant, voice.pos);
        // The right channel reads the same variant 14 samples behind: at position 20.5 it reads
        // 6.5. Until the voice has gone that far it adds nothing, which avoids a negative index.
        if (i >= hitStereoOffset)
            right += interpolate (variant, voice.pos - hitStereoOffset);
        voice.pos += rate;
    }
    return left;
}

// Works in place: block-rate settings are prepared first, then each sample goes through detection,
// layers, comb, tone, echo, normaliser and width in that order. Ramps, delay lines and read
// positions are members and carry over to the next block.
void Engine::processLegacy (float* left, float* right, int n, const Params& p) noexcept
{
    // Begun ahead of the early return, so both exits pair it with endOutputChain.
    auto chain = beginOutputChain (p, false);
    if (n <= 0 || bank == nullptr)
    {
        endOutputChain (chain);
        return;
    }

    const double sr = sampleRate;
    trackPitch (left, right, n, false);

    // A solo on a layer that is switched off is ignored and does not mute the others.
    const bool anySolo = std::any_of (p.layers.begin(), p.layers.end(), [] (const LayerParams& l) { return l.on && l.solo; });
    std::array<bool, 3> active {};
    for (size_t i = 0; i < active.size(); ++i)
        active[i] = p.layers[i].on && (! anySolo || p.layers[i].solo);

    const float distanceTarget = juce::jlimit (0.0f, 1.0f, p.distance / 100.0f + (p.character == haze ? hazeDistance : 0.0f));
    // Targets are not negative, so a negative current value can serve as the mark of a reset.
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
    // An inactive layer heads for 0 instead of stopping at once, and the sample loop keeps
    // rendering it until its level gets there.
    for (size_t i = 0; i < levelSmooth.size(); ++i)
        levelSmooth[i].setTarget (active[i] ? p.layers[i].level / 100.0f : 0.0f);

    const auto& ch = character (p.character);
    const float fc = classicToneCutoff (p.tone, p.character, sr);
    // Pre-warps the cutoff for the trapezoidal filter: 1000 Hz at 48 kHz gives about 0.0655. The
    // coefficients hold for the whole block.
    const float g = (float) std::tan (juce::MathConstants<double>::pi * fc / sr);
    const float a1 = 1.0f / (1.0f + g * (g + ch.damping));
    const float a2 = g * a1;
    const float a3 = g * a2;

    std::array<Envelope, 3> envelopes;
    std::array<int, 3> rows {};
    std::array<float, 3> octaveFactors {};  // synth rows play at the tracked pitch, octave shifted
    for (size_t i = 0; i < envelopes.size(); ++i)
    {
        envelopes[i] = envelopeFor (p.layers[i], p.trigger, sr, envelopeSilence);
        rows[i] = clampRow (p.layers[i].tex);
        // Limits the factor to the range 0.25 to 4, with -1 octave giving 0.5.
        octaveFactors[i] = std::pow (2.0f, (float) juce::jlimit (-2, 2, p.layers[i].oct));
    }

    // A pitch of 110 Hz at 48 kHz gives 436 samples. The 50 Hz floor also prevents division by
    // zero, and the 8191 limit keeps the read position from landing on the slot about to be
    // written.
    const int combPeriod = juce::jlimit (18, 8191, (int) std::round (sr / std::max (trackedPitch, 50.0f)));
    const float snapFactor = 1.0f + 2.2f * p.snap / 100.0f;
    const double rate = libRatio;
    const auto detector = classicDetectorSetup (p);
    const bool releaseOnGateClose = p.trigger == 0;

    MixDown mixDown;
    for (int n0 = 0; n0 < n; ++n0)
    {
        const float inL = left[n0], inR = right[n0];
        ClassicDetection hit;
        detectClassic (inL, inR, detector, hit);

        float sumL = 0.0f, sumR = 0.0f, envelopePeak = 0.0f;
        for (size_t i = 0; i < layers.size(); ++i)
        {
            auto& layer = layers[i];
            const auto& lp = p.layers[i];
            // The ramp and the envelope advance before the skip below, so they keep time even for
            // a layer that is not rendered.
            const float m = levelSmooth[i].next();
            const bool start = hit.trigger && active[i];
            advanceEnvelope (layer, envelopes[i], start, releaseOnGateClose && ! gateOpen);
            if (! (m > 0.0f || active[i]))
                continue;

            const int row = rows[i];
            const auto& info = textures[(size_t) row];
            float l = 0.0f, r = 0.0f;
            if (info.synth)
            {
                if (start)
                    layer.noteSamples = 0;
                l = synth (layer, synthType (row), octaveFactors[i] * trackedPitch, r, start);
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
                // All loop layers share one read position, which moves once per sample after the
                // layer loop and so keeps them aligned.
                l = readLoop (bank->loops[(size_t) row], textureReadPos, r);
            }

            // Without an envelope the layer follows the detector's level. With one, the hit's
            // velocity scales the envelope, whose peak also raises the normaliser's ceiling
            // further down.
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

        // Comb resonator tuned to the input's pitch.
        const float lock = pitchLockSmooth.next();
        const int k = (combWrite - combPeriod) & combMask;
        const float delayedL = combL[(size_t) k], delayedR = combR[(size_t) k];
        // The feedback gain stays below 1 and the saturation bounds what is stored. The line is
        // fed even with lock at 0, so raising the control finds recent sound in it.
        float feedL = 0.8f * lock * delayedL + sumL, feedR = 0.8f * lock * delayedR + sumR;
        fastTanhPair (feedL, feedR);
        combL[(size_t) combWrite] = feedL;
        combR[(size_t) combWrite] = feedR;
        combWrite = (combWrite + 1) & combMask;
        // With lock at 0 the layers pass unchanged; at 1 they drop to half and the delayed signal
        // comes in at 0.95.
        const float xL = sumL * (1.0f - 0.5f * lock) + 0.95f * lock * delayedL;
        const float xR = sumR * (1.0f - 0.5f * lock) + 0.95f * lock * delayedR;

        const float lowL = toneFilter (xL, toneState[0], toneState[1], a1, a2, a3, ch.highKeep);
        const float lowR = toneFilter (xR, toneState[2], toneState[3], a1, a2, a3, ch.highKeep);

        // A transient of 0 gives 2.1. At the cap of 4 the boost is 10.5 with snap at 0 and about
        // 29 with snap at 100.
        const float boost = (std::min (hit.transient, 4.0f) * snapFactor + 1.0f) * 2.1f;
        const float shadow = shadowSmooth.next();
        const float yL = lowL * boost * shadow, yR = lowR * boost * shadow;

        // Distance: a short cross-channel echo.
        const float d = distanceSmooth.next();
        roomL[(size_t) roomWrite] = yL;
        roomR[(size_t) roomWrite] = yR;
        // With d at 0.5 and 48 kHz the delays are 305 and 513 samples. The unequal lengths and
        // crossed channels make the two echoes differ.
        const int delayR = (int) ((580.0f * d + 15.0f) * sr / 48000.0);
        const int delayL = (int) ((920.0f * d + 53.0f) * sr / 48000.0);
        const float oL = yL * (1.0f - 0.4f * d) + 0.8f * d * roomR[(size_t) ((roomWrite - delayR) & roomMask)];
        const float oR = yR * (1.0f - 0.4f * d) + 0.8f * d * roomL[(size_t) ((roomWrite - delayL) & roomMask)];
        roomWrite = (roomWrite + 1) & roomMask;

        // The layers never exceed the input's own envelope by much, whatever the boosts.
        const float ceiling = std::max (envelopePeak * hitLevel, inputEnv) + 0.01f;
        // Saturating relative to the ceiling leaves quiet samples almost unchanged: under an exact
        // tanh and a ceiling of 0.5, 0.1 becomes about 0.099 while 5 becomes about 0.5. The added
        // 0.01 keeps the divisor above zero.
        float tL = oL / ceiling, tR = oR / ceiling;
        fastTanhPair (tL, tR);
        tL *= ceiling;
        tR *= ceiling;

        const float width = widthSmooth.next();
        const float mix = mixSmooth.next();
        // Width 0 gives mono and 1 leaves the image alone. At 2, a pair of 0.6 and 0.2 becomes 0.8
        // and 0.
        const float mid = 0.5f * (tL + tR), side = 0.5f * (tL - tR) * width;
        const float wetL = (mid + side) * mix, wetR = (mid - side) * mix;

        addToMix (mixDown, chain, inL, inR, wetL, wetR, mix, shadow, gateOpen, left, right, n0);
    }
    // mixDown is local to this call, so whatever it still holds has to go out before the chain is
    // ended.
    flushMix (mixDown, chain, left, right);

    endOutputChain (chain);
}

} // namespace tdr
