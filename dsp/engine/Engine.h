#pragma once

#include "dsp/chain/OutputChain.h"
#include "dsp/core/DspMath.h"
#include "dsp/core/FastTanh.h"
#include "dsp/detect/HitDetection.h"
#include "dsp/engine/EngineParams.h"
#include "dsp/engine/Observations.h"
#include "dsp/pitch/PitchInput.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace tdr
{

class SoundBank;

// The whole sound engine: one object owned by the processor, touched only by the audio thread
// after prepare(). Every buffer is sized in prepare(); process() never allocates or locks.
class Engine
{
public:
    // One of the three layers: its one-shot voices, envelope, synth voice and chain state.
    struct Layer
    {
        struct Voice
        {
            double pos = -1.0;  // read position in 48 kHz samples, -1 = idle
            int hitVariant = 0;
        };

        // Starts a one-shot voice on a variant other than the last one; the oldest of the three
        // voices is cut when all are busy.
        void triggerHit (juce::Random& rng) noexcept;

        // Sums the layer's voices over library hit `row`, read at `rate` 48 kHz samples per
        // sample; returns left and writes right (the same hit 14 samples later).
        float readHit (const SoundBank& bank, int row, double rate, float& right) noexcept;

        // Sums the layer's voices over a user one-shot read at `rate` source samples per sample.
        float readUser (const UserSample& sample, double rate, float& right) noexcept;

        Layer() = default;
        Layer (Layer&&) noexcept = default;
        Layer& operator= (Layer&&) noexcept = default;
        Layer (const Layer&) = delete;
        Layer& operator= (const Layer&) = delete;

        std::array<Voice, 3> voices {};
        int nextVoice = 0;
        int lastVariant = 0;
        int envStage = 0;  // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
        float envLevel = 0.0f;
        std::array<double, 4> phase {};
        float synthFreq = 220.0f;
        float pluckPrev = 0.0f;
        std::vector<float> pluck;
        int pluckIndex = 0;
        int pluckLength = 100;
        int pluckExcite = 0;
        int pluckExciteLength = 0;
        std::vector<float> resL, resR, echoL, echoR;
        int resWrite = 0;
        int echoWrite = 0;
        int curTex = -1;
        int noteSamples = 0;
        std::uint64_t curSampleId = 0;  // 0: no one-shot
        float envFollow = 0.0f;
        float pitchFreq = 220.0f;
        float toneCoef = 0.2f;
        std::array<float, 2> toneLp {};
        std::array<float, 4> bandState {};
        std::array<float, 3> bandGains { 1.0f, 1.0f, 1.0f };
        float distanceAmt = 0.0f;
        float widthAmt = 1.0f;
        float pitchLockAmt = 0.0f;
        std::array<float, 2> lastOut {};
        std::array<float, 2> fadeFrom {};
        float fade = 1.0f;
        float resPeriod = 220.0f;
        float snapAccent = 0.0f;
        double loopPos = 0.0;
        int quietLineSamples = 0;  // how long the resonator and echo lines have only been written near-silence
    };

    Engine();

    // sampleRate <= 0 means "not known yet" and is treated as 48 kHz. The block size is unused:
    // every buffer has a fixed length.
    void prepare (double sampleRate, int blockSize);

    // Clears all running state without allocating.
    void reset();

    // The limiter's 5 ms look-ahead in samples, which the host is told as latency while it is on.
    // A sample rate of 0 (not known yet) counts as 48 kHz.
    static int lookAheadSamples (double sampleRate) noexcept;

    // Processes n samples in place; left and right may point at the same buffer. The path is
    // chosen per call, so a change of layerMode takes effect at the next sub-block. Before the
    // first prepare the audio passes unchanged.
    void process (float* left, float* right, int n, const Params& p) noexcept;

    void processClassic (float* left, float* right, int n, const Params& p) noexcept;
    void processLayers (float* left, float* right, int n, const Params& p) noexcept;

    // Hit detection, once per sample before the layers are rendered. The paths use the forms that
    // write into `d`: a struct coming back by value goes through memory in a way that stalls the
    // per-sample loop.
    DetectorSetup classicDetectorSetup (const Params& p) const noexcept;
    DetectorSetup layerDetectorSetup (const Params& p) noexcept;  // consumes midiNoteOn
    void detectClassic (float left, float right, const DetectorSetup& s, ClassicDetection& d) noexcept;
    void detectLayer (float left, float right, bool firstSample, const DetectorSetup& s, LayerDetection& d) noexcept;
    ClassicDetection detectClassic (float left, float right, const DetectorSetup& s) noexcept
    {
        ClassicDetection d;
        detectClassic (left, right, s, d);
        return d;
    }
    // The classic detector over `count` samples, one detection each: the same as detectClassic
    // sample by sample, with the follow gains' powers worked out together.
    void detectClassicRun (const float* left, const float* right, int count, const DetectorSetup& s,
                           ClassicDetection* d) noexcept;
    LayerDetection detectLayer (float left, float right, bool firstSample, const DetectorSetup& s) noexcept
    {
        LayerDetection d;
        detectLayer (left, right, firstSample, s, d);
        return d;
    }

    // Pitch tracking, once per block before the per-sample loop. trackPitch is the classic
    // tracker (pitch mode 0 and the classic path), trackPitchV2 the glide and note trackers.
    void trackPitch (const float* left, const float* right, int numSamples, bool forLayers) noexcept;
    void trackPitchV2 (const float* left, const float* right, int numSamples, const Params& p) noexcept;

    // The synth voice: one stereo sample of `type` at `freq` Hz; returns left, writes right. A
    // muted voice only moves its glide and phases on and plays silence.
    float synth (Layer& layer, int type, float freq, float& right, bool noteStart, bool muted = false) noexcept;

    // The layer path's plucked string row at the layer's pitch; `start` plucks it anew.
    float pluckString (Layer& layer, bool start) noexcept;

    // Output chain: gain match, saturation, compressor, output gain, clipper, limiter. `gate` is
    // the detector's gate at this sample: the gain match only measures while it is open.
    ChainSetup beginOutputChain (const Params& p, bool layerPath) noexcept;
    void runOutputChain (ChainSetup& s, float inL, float inR, float& mixL, float& mixR,
                         float wetL, float wetR, float outputGain, bool gate) noexcept;
    // The same for `count` samples: mixL and mixR hold the dry + wet mix and receive the output.
    void runOutputChain (ChainSetup& s, const ChainInput& in, float* mixL, float* mixR, int count) noexcept;
    void runLimiter (ChainSetup& s, float* mixL, float* mixR, int count) noexcept;
    bool saturationSettled (const ChainSetup& s) const noexcept;
    void saturateSettled (ChainSetup& s, float* mixL, float* mixR, int count) noexcept;
    void endOutputChain (const ChainSetup& s) noexcept;

    // Reports a hit still in its velocity window, for a reader that stops here.
    void reportLastHit() noexcept { reportHits (waitingHit.detector, false); }

    std::shared_ptr<const SoundBank> bank;

    // Where hits and pitch analyses are reported, if anywhere. Set by the owner; prepare and
    // reset keep it. Reports are stamped with the clock: samples through the hit detector since
    // prepare, which is once per processed sample.
    Observations* observations = nullptr;
    std::int64_t sampleClock = 0;

    juce::Random rng { 1520 };
    double sampleRate = 48000.0;
    double textureReadPos = 0.0;
    double libRatio = 1.0;
    float matchPowerIn = 0.0f, matchPowerOut = 0.0f, matchGain = 1.0f;
    float inputEnv = 0.0f, inputEnvPrev = 0.0f;
    float trackedPitch = 220.0f;  // Hz
    float fastEnv = 0.0f, slowEnv = 0.0f, hitLevel = 0.0f, hitPeak = 0.0f;
    std::array<float, 4> toneState {};
    float compGr = 0.0f, compReductionPeak = 0.0f;
    int samplesSinceHit = 1 << 20;  // the very first onset is never held off
    bool gateOpen = false, inHit = false, dipped = false, pitchChanged = false;
    float peakSinceHit = 0.0f, dipMin = 0.0f;
    float noteCandidate = 220.0f, secondCandidate = 220.0f;  // classic tracker, Hz
    std::array<Layer, 3> layers;
    int combWrite = 0, roomWrite = 0;
    std::vector<float> combL, combR, roomL, roomR;
    LinearRamp shadowSmooth, mixSmooth, outputSmooth, widthSmooth, distanceSmooth, pitchLockSmooth;
    std::array<LinearRamp, 3> levelSmooth;
    float rmsPower = 0.0f;
    float limGain = 1.0f, limiterReductionPeak = 0.0f, satMixAmt = 0.0f, satDriveAmt = 1.0f;
    // How far the compressor, clipper and limiter are faded in (0..1); negative until the first
    // block, which starts each as it is set.
    float compFade = -1.0f, clipFade = -1.0f, limitFade = -1.0f;
    // The limiter switched off during its fade-in: how far it had faded in then (0 when it was
    // not), so that the undelayed side's gain goes back to 1 along with the fade.
    float limitReversedFrom = 0.0f;
    bool limitWasOn = false;
    bool rearmed = true;
    std::vector<float> limDelayL, limDelayR;
    int limIndex = 0;
    float peakWindowMax = 0.0f, peakWindowHeld = 0.0f;
    int peakWindowLeft = 0;
    float rmsWindowMax = 0.0f, rmsWindowHeld = 0.0f;
    int rmsWindowLeft = 0;
    float peakEnv = 0.0f;
    float midEnv = 0.0f, mainHitLevel = 0.0f;
    float midiHz = 0.0f, midiHzPrev = 0.0f;  // Hz, 0 = no MIDI note
    int ghostCountdown = 0, mainHold = 0;
    bool hitPending = false, midiNoteOn = false;

    // Classic tracker.
    float lastRawPitch = 220.0f;  // Hz
    float pitchDrift = 0.0f;      // semitones per analysis
    int decimation = 4;           // input samples per tracker sample (about 12 kHz)
    DecimatedRing classicRing;

    // Glide and note trackers.
    DecimatedRing noteRing;
    std::array<float, 5> noteHistory {};  // MIDI note numbers, newest first
    int historyCount = 0;
    int currentNote = -1;
    int candidateNote = -1;
    int confirmCount = 0;
    float tuningOffset = 0.0f;  // semitones, the source's deviation from equal temperament
    float followedNote = 57.0f;
    float pitchConfidence = 0.0f;
    float pitchSlope = 0.0f;  // semitones per analysis
    std::vector<float> diffTable;

private:
    struct DefaultsOnly {};
    explicit Engine (DefaultsOnly) {}
    Engine (Engine&&) noexcept = default;
    Engine& operator= (Engine&&) noexcept = default;

    std::array<LinearRamp*, 9> ramps() noexcept;
    bool updateGate (float thr) noexcept;
    bool updateDip (float thr) noexcept;
    bool takeReleaseEvent (int releaseDelay) noexcept;
    bool takeTrigger (bool hit, bool release, float level, const DetectorSetup& s) noexcept;
    void addToMix (MixDown& mixDown, ChainSetup& chain, float inL, float inR, float wetL, float wetR, float mix,
                   float shadow, bool gate, float* left, float* right, int index) noexcept;
    void flushMix (MixDown& mixDown, ChainSetup& chain, float* left, float* right) noexcept;
    float velocityFor (float level) noexcept;
    // The classic detector's step without the follow gain; returns the sample's level.
    float detectClassicStep (float left, float right, const DetectorSetup& s, ClassicDetection& d) noexcept;
    static float velocityOf (float level) noexcept;  // a hit level to its velocity: level^0.75

    // Triggers are reported with the velocity the layers end up playing them with, known once
    // the velocity window has closed. The detector only notes where each trigger came and the
    // level it settled the hit before it to (the hold-off keeps triggers further apart than the
    // window); the end of the block works out and hands on the rest.
    struct NotedTrigger
    {
        std::int64_t position = 0;
        float levelBefore = 0.0f;
    };

    void noteTrigger() noexcept  // before the new hit's level is taken
    {
        if (notedCount < (int) notedTriggers.size())
            notedTriggers[(size_t) notedCount++] = { sampleClock, hitLevel };
    }
    void reportHits (HitDetector detector, bool blockEnd) noexcept;
    int velocityWindow() const noexcept;

    // Enough for the most triggers a block of the renderer can hold (8192 samples at 8 kHz, 42 ms
    // apart); in a longer one the triggers past these go unreported.
    std::array<NotedTrigger, 32> notedTriggers {};
    int notedCount = 0;
    ObservedHit waitingHit;  // the last trigger, until its velocity window closes
    bool hitWaiting = false;

    // Reports one pitch analysis when it goes out of scope, whichever way the analysis ends. The
    // analysis sets the outcome (and the classic tracker its confidence) before it stops.
    struct PitchReport
    {
        Engine& engine;
        int index;  // sample of the block at which the analysis ran
        PitchTracker tracker;
        PitchOutcome outcome = PitchOutcome::held;
        float confidence = 0.0f;

        ~PitchReport() { engine.reportPitch (*this); }
    };
    void reportPitch (const PitchReport& report) noexcept;

    // Per-sample results that only change now and then, kept to skip their transcendentals.
    float velocityLevel = 0.0f, velocity = 0.0f;  // hitLevel^0.75
    double glideRate = 0.0, glideCoef = 0.0;      // the synth's 6 ms glide at glideRate
    void moveBuffersInto (Engine& target) noexcept;
};

} // namespace tdr
