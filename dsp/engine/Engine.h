#pragma once

#include "dsp/EngineParams.h"
#include "dsp/FastTanh.h"
#include "dsp/Observations.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace tdr
{

class TextureBank;

// A one-pole coefficient for time constant `seconds`: y <- c * y + (1 - c) * x.
float onePole (double seconds, double sampleRate) noexcept;

// 10^(dB / 20), with -100 dB or below meaning silence.
float dbToGain (float decibels) noexcept;

// x^0.75 rounded exactly as std::pow (x, 0.75f) rounds it, in a fraction of its time: the
// classic detector's follow gain takes it every sample.
float threeQuarterPower (float x) noexcept;

// A linear smoother that reaches its target in a fixed number of samples.
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    int countdown = 0;
    float step = 0.0f;
    int length = 0;

    void setTarget (float newTarget) noexcept;
    void jumpToTarget() noexcept;
    void jumpTo (float value) noexcept;
    bool settled() const noexcept { return countdown <= 0; }
    bool restsAt (float value) const noexcept { return settled() && target == value; }
    float next() noexcept  // inline: every path calls it several times per sample
    {
        if (countdown <= 0)
            return target;
        if (--countdown == 0)
            current = target;
        else
            current += step;
        return current;
    }
    // The next `count` values, as that many calls of next() would give them.
    void fill (float* values, int count) noexcept;
};

// What the classic detector reports for one sample.
struct ClassicDetection
{
    bool trigger = false;  // the sample carries a trigger event for the layers
    float velocity = 0.0f;
    float follow = 0.0f;     // follow gain of the trigger mode
    float transient = 0.0f;  // rise of the input envelope, scaled

    // The detector's state after the sample, for a path that detects a run of samples ahead.
    bool gateOpen = false;
    float hitLevel = 0.0f;
    float envelope = 0.0f;  // the input's envelope
};

// What the layer detector reports for one sample.
struct LayerDetection
{
    bool trigger = false;
    float velocity = 0.0f;
    float heldRms = 0.0f;  // the layers' envelope target
};

// Per-block constants of the detectors, derived from the snapshot and the sample rate.
struct DetectorSetup
{
    float threshold = 0.0f;  // linear
    int holdOff = 0;
    int releaseDelay = 0;
    int velocityWindow = 0;
    int trigger = 0;
    float fastAttack = 0.0f, fastRelease = 0.0f;
    float slowAttack = 0.0f, slowRelease = 0.0f;

    // classic
    float envAttack = 0.0f, envRelease = 0.0f;
    float transientScale = 0.0f;

    // layer
    float peakAttack = 0.0f, peakRelease = 0.0f;
    float midAttack = 0.0f, midRelease = 0.0f;
    float rmsCoef = 0.0f;
    float inputHold = 0.0f;
    float mainLevelDecay = 0.0f;
    int window = 1;
    int ghostWindow = 0;
    int mainHoldLength = 0;
    bool ghostGateOn = false;
    float ghostRatio = 0.0f;
    bool midiNoteOn = false;  // a MIDI note-on arrived since the last block
};

// A decimated mono copy of the input in a power-of-two ring, for the pitch trackers.
struct DecimatedRing
{
    std::vector<float> ring;
    int writePos = 0;  // next slot to write = the oldest sample
    int count = 0;
    float accumulator = 0.0f;
    int hopCount = 0;

    // Adds one input sample; returns true when `hop` decimated samples have been written since
    // the last time it returned true. Inline: the trackers push every input sample.
    bool push (float left, float right, int factor, int hop) noexcept
    {
        accumulator += 0.5f * (left + right);
        if (++count < factor)
            return false;

        ring[(size_t) writePos] = accumulator / (float) factor;
        writePos = (writePos + 1) & ((int) ring.size() - 1);
        accumulator = 0.0f;
        count = 0;
        if (++hopCount < hop)
            return false;
        hopCount = 0;
        return true;
    }

    // Copies the newest `length` samples, oldest first.
    void copyNewest (float* destination, int length) const noexcept;
};

// Offset of the extremum of the parabola through three neighbouring values, within half a step;
// the pitch trackers refine their lag with it.
float parabolicOffset (float before, float at, float after) noexcept;

// Per-block constants of the output chain.
struct ChainSetup
{
    bool layerPath = false;
    bool gainMatch = true;
    bool delta = false;
    bool compOn = false;
    bool clipOn = false;
    bool limitOn = false;
    int satMode = 0;
    float matchPowerCoef = 0.0f;
    float matchGainCoef = 0.0f;
    float compThreshold = 0.0f;  // dB
    float compThresholdGain = 1.0f;
    float compMakeUp = 1.0f;
    float compFactor = 0.75f;
    float compAttack = 0.0f, compRelease = 0.0f;
    float clipDrive = 1.0f;
    float limitCeiling = 1.0f;
    float limitRelease = 0.0f;
    float satMixTarget = 0.0f, satDriveTarget = 1.0f, satSmoothing = 0.0f;
    float curveDrive = -1.0f, tanhNorm = 0.0f, tanhBias = 0.0f;  // saturation curve at curveDrive
    float switchStep = 1.0f;  // how far a stage fades in or out per sample when it is switched

    // What the meters show: the largest compressor reduction (dB) and the limiter's lowest gain.
    float compPeak = 0.0f;
    float limiterLowestGain = 1.0f;
};

// The per-sample inputs of a run of samples through the output chain.
struct ChainInput
{
    const float* left;  // the dry input, for the gain match
    const float* right;
    const float* wetLeft;  // the wet part alone, heard with delta on
    const float* wetRight;
    const float* outputGain;
    const bool* gate;  // the detector's gate: the gain match only measures while it is open
};

// Samples on their way into the output chain, gathered so the chain can run over them at once.
struct MixDown
{
    static constexpr int capacity = 64;
    std::array<float, capacity> inL, inR, wetL, wetR, mixL, mixR, outputGain;
    std::array<bool, capacity> gate;
    int count = 0;
    int start = 0;  // where the first gathered sample goes back into the host's buffers
};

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
        float readHit (const TextureBank& bank, int row, double rate, float& right) noexcept;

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

    void processLegacy (float* left, float* right, int n, const Params& p) noexcept;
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

    std::shared_ptr<const TextureBank> bank;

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
