// The independent layer path, the default for new instances: each layer runs its own chain
// (source at its own pitch, envelope or follow gain, snap accent, comb, tone, three-band EQ,
// distance echo, width and a 5 ms crossfade on a sound change); the layers are summed, kept
// under the input's envelope, mixed with the dry signal and sent through the full output chain.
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
    float pitchLockTarget = 0.0f;
    bool track = false;
    float ratio = 1.0f;            // playback speed of hits, textures and one-shots
    float targetFrequency = 0.0f;  // what synth voices glide to, Hz
};

float readInterpolated (const std::vector<float>& line, float position, int mask) noexcept
{
    const float wrapped = position < 0.0f ? position + (float) (mask + 1) : position;
    const int i = (int) wrapped;
    const float frac = wrapped - (float) i;
    return line[(size_t) (i & mask)] + frac * (line[(size_t) ((i + 1) & mask)] - line[(size_t) (i & mask)]);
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
    s.targetFrequency = juce::jlimit (20.0f, (float) (0.1 * sr), (l.track ? pitch : base) * s.ratio);
    return s;
}
} // namespace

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

    const float combPeriod = juce::jlimit (18.0f, 8190.0f, (float) (sr / std::max (pitch, 40.0f)));
    const float smoothing = 1.0f - onePole (0.025, sr);
    const float pitchGlide = 1.0f - onePole (0.006, sr);
    const float attackFollow = onePole (0.003, sr);
    const float closedFollow = onePole (0.06, sr);
    const float snapDecay = onePole (0.008, sr);
    const float low220 = (float) (1.0 - std::exp (-twoPi * 220.0 / sr));
    const float low3500 = (float) (1.0 - std::exp (-twoPi * 3500.0 / sr));
    const float fadeStep = (float) (1.0 / (0.005 * sr));
    const bool releaseOnGateClose = p.trigger == 0;

    for (int s0 = 0; s0 < n; ++s0)
    {
        const float inL = left[s0], inR = right[s0];
        const auto hit = detectLayer (inL, inR, s0 == 0, detector);

        float sumL = 0.0f, sumR = 0.0f, envelopePeak = 0.0f;
        for (size_t i = 0; i < layers.size(); ++i)
        {
            auto& layer = layers[i];
            const auto& lp = p.layers[i];
            const auto& setup = setups[i];
            const float m = levelSmooth[i].next();
            const bool playsSynth = setup.user == nullptr && setup.info->synth;

            // A new sound cuts the voices and crossfades from the last output; with the gate
            // open it starts at once instead of waiting for the next hit.
            bool start = hit.trigger && setup.active;
            if (setup.row != layer.curTex || setup.user != layer.curSample)
            {
                layer.curTex = setup.row;
                layer.curSample = setup.user;
                for (auto& voice : layer.voices)
                    voice.pos = -1.0;
                layer.noteSamples = 0;
                layer.fadeFrom = layer.lastOut;
                layer.fade = 0.0f;
                start = start || (setup.active && gateOpen);
            }

            if (start)
            {
                if (playsSynth)
                {
                    layer.fadeFrom = layer.lastOut;
                    layer.fade = 0.0f;
                }
                layer.noteSamples = 0;
                layer.snapAccent = 1.0f;
                if (setup.user != nullptr || setup.info->hit)
                    layer.triggerHit (rng);
            }

            advanceEnvelope (layer, setup.envelope, start, releaseOnGateClose && ! gateOpen);
            if (! (m > 0.0f || setup.active))
                continue;

            // Follower of the input's held RMS, for layers without their own envelope.
            const float followTarget = gateOpen ? hit.heldRms : 0.0f;
            const float followCoef = gateOpen ? (layer.envFollow < hit.heldRms ? attackFollow : setup.followRelease) : closedFollow;
            layer.envFollow = followTarget + (layer.envFollow - followTarget) * followCoef;

            // A new MIDI note makes tracking layers jump instead of glide.
            if (s0 == 0 && midiNoteChange && setup.track)
                layer.pitchFreq = setup.targetFrequency;
            else
                layer.pitchFreq += pitchGlide * (setup.targetFrequency - layer.pitchFreq);
            const float ratio = setup.ratio;

            float l = 0.0f, r = 0.0f;
            if (setup.user != nullptr)
            {
                l = layer.readUser (*setup.user, ratio * setup.user->sampleRate / sr, r);
            }
            else if (setup.row == stringRow)
            {
                const float period = juce::jlimit (8.0f, 8190.0f, (float) (sr / layer.pitchFreq) - 0.5f);
                if (start)
                {
                    std::fill (layer.pluck.begin(), layer.pluck.end(), 0.0f);
                    layer.pluckIndex = 0;
                    layer.pluckPrev = 0.0f;
                    layer.pluckExcite = layer.pluckExciteLength = (int) std::ceil (period);
                }
                const float y = readInterpolated (layer.pluck, (float) layer.pluckIndex - period, pluckRing - 1);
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
                l = r = 0.32f * y;
            }
            else if (setup.info->synth)
            {
                l = synth (layer, synthType (setup.row), layer.pitchFreq, r, start);
            }
            else if (setup.info->hit)
            {
                l = layer.readHit (*bank, setup.row, ratio * renderSampleRate / sr, r);
            }
            else
            {
                l = readLoop (bank->loops[(size_t) setup.row], layer.loopPos, r);
                layer.loopPos = std::fmod (layer.loopPos + ratio * renderSampleRate / sr, (double) loopLength);
            }
            ++layer.noteSamples;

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
                gain = std::pow (std::max (layer.envFollow, 0.0f), 0.75f);
            }
            gain *= 1.0f + 0.008f * lp.snap * layer.snapAccent;
            layer.snapAccent *= snapDecay;
            l *= gain;
            r *= gain;

            // Comb resonator tuned to the pitch.
            layer.pitchLockAmt += smoothing * (setup.pitchLockTarget - layer.pitchLockAmt);
            layer.resPeriod += smoothing * (combPeriod - layer.resPeriod);
            const float readPos = (float) layer.resWrite - layer.resPeriod;
            const float rhoL = readInterpolated (layer.resL, readPos, resonatorMask);
            const float rhoR = readInterpolated (layer.resR, readPos, resonatorMask);
            layer.resL[(size_t) layer.resWrite] = fastTanh (0.8f * layer.pitchLockAmt * rhoL + l);
            layer.resR[(size_t) layer.resWrite] = fastTanh (0.8f * layer.pitchLockAmt * rhoR + r);
            l = (1.0f - 0.5f * layer.pitchLockAmt) * l + 0.95f * layer.pitchLockAmt * rhoL;
            r = (1.0f - 0.5f * layer.pitchLockAmt) * r + 0.95f * layer.pitchLockAmt * rhoR;

            // Tone: a smoothed one-pole low-pass that keeps part of the highs.
            const auto tone = [&layer, &setup, smoothing] (float x, size_t channel)
            {
                layer.toneCoef += smoothing * (setup.toneTarget - layer.toneCoef);
                layer.toneLp[channel] += layer.toneCoef * (x - layer.toneLp[channel]);
                const float lowPassed = layer.toneLp[channel];
                return lowPassed + setup.highKeep * (x - lowPassed);
            };
            l = tone (l, 0);
            r = tone (r, 1);

            // Three-band EQ split at 220 Hz and 3.5 kHz.
            for (size_t b = 0; b < 3; ++b)
                layer.bandGains[b] += smoothing * (setup.bandTargets[b] - layer.bandGains[b]);
            layer.distanceAmt += smoothing * (setup.distanceTarget - layer.distanceAmt);
            const auto equalise = [&layer, low220, low3500] (float x, size_t channel)
            {
                float& lp220 = layer.bandState[channel];
                float& lp3500 = layer.bandState[2 + channel];
                lp220 += low220 * (x - lp220);
                lp3500 += low3500 * (x - lp3500);
                return lp220 * layer.bandGains[0] + (lp3500 - lp220) * layer.bandGains[1] + (x - lp3500) * layer.bandGains[2];
            };
            l = equalise (l, 0);
            r = equalise (r, 1);

            // Distance: a short cross-channel echo.
            const float d = layer.distanceAmt;
            layer.echoL[(size_t) layer.echoWrite] = l;
            layer.echoR[(size_t) layer.echoWrite] = r;
            const float delayR = std::min ((580.0f * d + 15.0f) * (float) (sr / 48000.0), 16382.0f);
            const float delayL = std::min ((920.0f * d + 53.0f) * (float) (sr / 48000.0), 16382.0f);
            const float echoedL = (1.0f - 0.4f * d) * l + 0.8f * d * readInterpolated (layer.echoR, (float) layer.echoWrite - delayR, echoMask);
            const float echoedR = (1.0f - 0.4f * d) * r + 0.8f * d * readInterpolated (layer.echoL, (float) layer.echoWrite - delayL, echoMask);
            layer.resWrite = (layer.resWrite + 1) & resonatorMask;
            layer.echoWrite = (layer.echoWrite + 1) & echoMask;

            layer.widthAmt += smoothing * (0.01f * lp.width - layer.widthAmt);
            const float mid = 0.5f * (echoedL + echoedR), side = 0.5f * (echoedL - echoedR) * layer.widthAmt;

            // A 5 ms crossfade from the sound that was playing before a switch.
            layer.fade = std::min (layer.fade + fadeStep, 1.0f);
            const float outL = (1.0f - layer.fade) * layer.fadeFrom[0] + layer.fade * (mid + side);
            const float outR = (1.0f - layer.fade) * layer.fadeFrom[1] + layer.fade * (mid - side);
            layer.lastOut = { outL, outR };
            sumL += m * outL;
            sumR += m * outR;
        }

        // The layers never exceed the input's own envelope by much, whatever their gains.
        const float shadow = shadowSmooth.next();
        const float mix = mixSmooth.next();
        const float ceiling = std::max (envelopePeak * hitLevel, inputEnv) + 0.01f;
        const float wetL = fastTanh (2.1f * shadow * sumL / ceiling) * ceiling * mix;
        const float wetR = fastTanh (2.1f * shadow * sumR / ceiling) * ceiling * mix;
        mixAndWrite (chain, inL, inR, wetL, wetR, mix, shadow, left, right, s0);
    }

    endOutputChain (chain);
}

} // namespace tdr
