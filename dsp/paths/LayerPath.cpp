// The independent layer path, the default for new instances: each layer runs its own chain
// (source at its own pitch, envelope or follow gain, snap accent, comb, tone, three-band EQ,
// distance echo, width and a 5 ms crossfade on a sound change); the layers are summed, kept
// under the input's envelope, mixed with the dry signal and sent through the full output chain.
#include "dsp/core/FloatQuad.h"
#include "dsp/library/LibraryTable.h"
#include "dsp/paths/LayerEffects.h"
#include "dsp/paths/PathCommon.h"
#include "dsp/engine/Engine.h"
#include "dsp/library/SoundBank.h"
#include "dsp/voices/UserSample.h"

#include <cmath>

namespace tdr
{
using namespace path;

namespace
{
constexpr int stringRow = 31;  // "Plucked String" has its own excited string model here
constexpr float layerEnvelopeSilence = 0.00001f;  // where a layer's release ends: 20 dB lower than on the classic path
constexpr float unpitchedBase = 261.6256f;  // Hz: unpitched sounds transpose from middle C
constexpr float maxSemitones = 72.0f;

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
    s.envelope = envelopeFor (l, trigger, sr, layerEnvelopeSilence);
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
