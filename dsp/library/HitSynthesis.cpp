/*
 * Synthesises the library's one-shot hits. renderHitRow gives each variant its own random seed and
 * a cleared scratch buffer, renderHitRecipe puts the sound in, and finishVariant fades and levels
 * it before it is copied out. Generated rows are computed from the table's category, root and
 * variant; designed rows use either a routine of their own or a list of partials and clicks. The
 * random stream is shared by the steps of a recipe, so the number and order of draws are part of
 * the sound: an added, removed or moved draw changes what is rendered after it.
 */
#include "dsp/library/HitSynthesis.h"

#include "dsp/library/LibraryTable.h"
#include "dsp/library/SynthesisKit.h"

#include <juce_core/juce_core.h>

#include <array>

namespace tdr
{
namespace
{
using synthesis::OnePole;
using synthesis::Resonator;
using synthesis::DecayingSine;
using synthesis::whiteNoise;
using synthesis::draw;

// The sample a time in seconds falls on (truncated, as every start time of a recipe).
int64_t sampleAt (double seconds)
{
    // The cast drops the fraction: 0.0001 s is 4.8 samples and gives 4.
    return (int64_t) (seconds * renderSampleRate);
}
} // namespace

// Each partial becomes one DecayingSine mixed on top of what the buffer already holds, so calls
// can be layered. Nothing is limited here; hits get their final level in finishVariant.
void addModes (std::vector<float>& buffer, const std::vector<Partial>& partials, float start,
               float gain, juce::Random& rng)
{
    constexpr double silence = 0.00001;  // -100 dB: the partial has rung out
    const auto size = (int64_t) buffer.size();
    const auto first = sampleAt (start);

    for (const auto& partial : partials)
    {
        // Each draw has a statement of its own because C++ leaves the evaluation order inside one
        // expression open, and the order decides which value becomes which property.
        const auto detune = draw (rng);
        const auto ampSpread = draw (rng);
        const auto decaySpread = draw (rng);
        const auto startPhase = draw (rng);

        if (first >= size)
            continue;

        // Detuning is centred on the nominal pitch and reaches 1.5 % either way: 1000 Hz lands
        // between 985 and 1015 Hz.
        const auto step = (1.0 + 0.03 * (detune - 0.5)) * partial.freq * twoPi / renderSampleRate;
        // exp (-6.91) is about 0.001, so the envelope is down 60 dB after the partial's decay
        // time, itself varied between 0.85 and 1.15 of the nominal value.
        const auto factor = std::exp (-6.91 / ((0.85 + 0.3 * decaySpread) * partial.decay * renderSampleRate));
        auto level = (double) partial.amp * gain * (0.85 + 0.3 * ampSpread);
        const auto phase = 0.2 * startPhase;

        // The oscillator gets its phase in radians, 0 to 0.2, so a partial starts close to a zero
        // crossing and its onset doesn't click much.
        DecayingSine ring (level, phase, step, factor);
        // The loop watches a separate envelope because the sine itself passes through zero all the
        // time. From level 1 the envelope needs 11.51 / 6.91, about 1.67 decay times, to reach the
        // limit: a partial of 0.9 s runs for roughly 1.5 s if the buffer is long enough.
        for (auto i = first; i < size && level > silence; ++i)
        {
            const auto value = ring.next();
            // With a negative start the oscillator still advances through the samples before the
            // buffer, so the part that is heard enters at the right phase and level.
            if (i >= 0)
                buffer[(size_t) i] += (float) value;
            level *= factor;
        }
    }
}

namespace synthesis
{

// The burst is mixed into the buffer and cut at its end. start must not be negative, because the
// index has no lower check. The noise is drawn sample by sample, so a burst cut short by the
// buffer end also takes less from the random stream.
void noiseClick (std::vector<float>& buffer, double lengthMs, double cutoff, double gain,
                 juce::Random& rng, int start)
{
    constexpr int shortestClick = 8;
    const auto size = (int64_t) buffer.size();
    auto length = (int) ((0.8 + 0.4 * draw (rng)) * (lengthMs / 1000.0) * renderSampleRate);
    // Very short clicks keep a usable body: a nominal 0.2 ms is 9.6 samples, the shortest spread
    // gives 7 after truncation, and that is raised to 8. It also keeps the division by length
    // below away from zero.
    length = std::max (length, shortestClick);

    OnePole lp (cutoff);
    for (int k = 0; k < 3 * length && start + k < size; ++k)
    {
        const auto w = whiteNoise (rng);
        // The envelope is exp (-3), about 5 %, after one length and exp (-9), about 0.01 %, where
        // the loop ends, so the cut is inaudible.
        buffer[(size_t) (start + k)] += (float) (std::exp (-3.0 * k / length) * lp.process (w) * gain);
    }
}

//==============================================================================
// Generated hits (rows 44 and above): a struck body of five partials over a fundamental, with a
// coloured noise attack, all derived from the row's category, root and variant.

namespace
{
constexpr double topPartialFreq = 20640.0;  // higher partials are left out, clear of Nyquist
constexpr int strikeLength = 36000;         // 0.75 s
// Sizes the oscillator array in StruckBody; the static_assert in generatedPartials ties it to the
// mode list, so both must change together.
constexpr size_t maxGeneratedPartials = 5;

// The mix and noise settings of one generated hit. They are worked out once and shared by all its
// strikes.
struct GeneratedVoice
{
    double toneLevel, noiseLevel;
    double noiseDecay;   // time constant, s
    double attackTime;   // s
    double noiseCutoff;  // Hz
    bool noiseIsResidue; // the noise is the high-passed residue instead of the low-pass
};

// Equal temperament around note 69 at 440 Hz: root 60 gives 261.6 Hz and root 72 gives 523.3 Hz. A
// negative root means unpitched, and the variant then picks one of eleven steps from 150 to 900
// Hz; variant 9 gives 825 Hz.
double fundamental (int variant, int root)
{
    return root >= 0 ? 440.0 * std::pow (2.0, (root - 69) / 12.0) : 150.0 + 75.0 * (variant % 11);
}

// A time constant in seconds, from 0.018 to 0.072, with 0.03 more for impacts. Variant 9 outside
// the impacts gives 0.018 + 0.009 * 2 = 0.036; impact variant 14 gives 0.018 + 0.03 = 0.048.
double bodyDecay (int variant, int category)
{
    return 0.018 + 0.009 * (variant % 7) + (category == impact ? 0.03 : 0.0);
}

// Pitched hits are mostly tone with a noise tick of 1.5 to 5.5 ms; unpitched ones are mostly noise
// that lasts as long as the body. The remainders by 5, 11 and 3 vary attack, cutoff (1200 to 8800
// Hz) and filter type separately, so neighbouring variants differ in several ways at once. The
// values follow the field order of GeneratedVoice, which must not be rearranged alone.
GeneratedVoice generatedVoice (int variant, int category, int root)
{
    const auto pitched = root >= 0;
    return { pitched ? 0.8 : 0.12,
             pitched ? 0.22 : 1.0,
             pitched ? 0.0015 + 0.001 * (variant % 5) : bodyDecay (variant, category),
             variant % 5 == 0 ? 0.0008 : 0.0002,
             1200.0 + 760.0 * ((3 * variant + category) % 11),
             variant % 3 == 0 };
}
} // namespace

// Nothing here is random: the same variant, category and root give the same partials. That is why
// the recordings of one generated row differ in their noise alone.
std::vector<Partial> generatedPartials (int variant, int category, int root)
{
    const auto f0 = fundamental (variant, root);
    const auto decay = bodyDecay (variant, category);

    struct Mode
    {
        double ratio, decayDivisor, ampDivisor;
    };
    // The ratios are mostly not whole numbers, as in a struck object, and shift with the variant.
    // Higher modes are weaker and die sooner: the amplitude divisor grows by 1.6 and the decay
    // divisor by 0.37 per mode, so the fifth has 1 / 7.4 of the first one's amplitude.
    const Mode modes[] = {
        { 1.0, 1.0, 1.0 },
        { 1.5 + 0.17 * ((category + variant) % 7), 1.37, 2.6 },
        { 2.3 + 0.21 * (variant % 9), 1.74, 4.2 },
        { 3.7 + 0.30 * (variant % 6), 2.11, 5.8 },
        { 5.1 + 0.31 * (variant % 8), 2.48, 7.4 },
    };

    std::vector<Partial> partials;
    static_assert (std::size (modes) == maxGeneratedPartials);
    for (const auto& mode : modes)
    {
        const auto freq = f0 * mode.ratio;
        // The limit bites for high roots. The generated rows of the table stop at root 72, where
        // the highest possible ratio, 5.1 + 0.31 * 7 = 7.27, gives about 3800 Hz, so all five
        // partials stay.
        if (freq <= topPartialFreq)
            partials.push_back ({ (float) freq, (float) (1.0 / mode.ampDivisor), (float) (decay / mode.decayDivisor) });
    }
    return partials;
}

std::vector<Strike> generatedStrikes (int variant)
{
    // Variants 4, 10, 16, ... are flams of three strikes, each quieter than the one before.
    // The spacing is 6..14 ms; in whole samples that is 48 * (6 + variant mod 9).
    const auto count = variant % 6 == 4 ? 3 : 1;
    // Variant 4 gives 48 * 10 = 480 samples, 10 ms: its strikes start at 0, 480 and 960 with
    // levels 1, 0.56 and 0.38. The spacing is computed for single strikes too, where it is
    // multiplied by zero.
    const auto spacing = 48 * (6 + variant % 9);

    std::vector<Strike> strikes;
    for (int s = 0; s < count; ++s)
        strikes.push_back ({ s * spacing, 1.0 / (1.0 + 0.8 * s) });
    return strikes;
}

namespace
{
// The struck body of one strike: each partial contributes amp * exp (-t / decay) *
// sin ((n + 1) * step), its phase advancing before the first sample.
class StruckBody
{
public:
    explicit StruckBody (const std::vector<Partial>& partials) noexcept
    {
        // Slots without a partial keep their default oscillator, whose state and coefficients are
        // zero, so they add silence to the sum. The second bound keeps a longer list inside the
        // array.
        for (size_t p = 0; p < partials.size() && p < maxGeneratedPartials; ++p)
        {
            const auto step = twoPi * partials[p].freq / renderSampleRate;
            // The decay is a time constant here, unlike in addModes, where it is the time to fall
            // by 60 dB. Partials made for one must not be passed to the other.
            const auto perSample = std::exp (-1.0 / (partials[p].decay * renderSampleRate));
            modes[p] = DecayingSine (partials[p].amp, step, step, perSample);
        }
    }

    double next() noexcept
    {
        double sum = 0.0;
        for (auto& mode : modes)
            sum += mode.next();
        return sum;
    }

private:
    std::array<DecayingSine, maxGeneratedPartials> modes {};
};
} // namespace

// Adds each strike on top of the last, so the strikes of a flam overlap and ring together. The
// random generator is used for the noise alone and runs on from strike to strike, which gives each
// strike its own noise over an identical body.
void renderGeneratedHit (std::vector<float>& buffer, int variant, int category, int root,
                         juce::Random& rng)
{
    const auto partials = generatedPartials (variant, category, root);
    const auto voice = generatedVoice (variant, category, root);
    const auto size = (int) buffer.size();

    for (const auto& strike : generatedStrikes (variant))
    {
        // A strike that starts past the end of a short buffer gets a negative length; the block
        // loop then does nothing and takes no draws.
        const auto length = std::min (strikeLength, size - strike.start);
        // The body, the filter and the noise envelope are new for each strike but live outside the
        // block loop, since they must carry on from block to block without a seam.
        StruckBody body (partials);
        OnePole lp (voice.noiseCutoff);
        const auto noiseFactor = std::exp (-1.0 / (voice.noiseDecay * renderSampleRate));
        double noiseEnvelope = 1.0;  // exp (-t / noiseDecay)

        // A block at a time, the noise draws are taken in one go and the body is rendered in a
        // pass of its own, so that each sample loop runs without calls and keeps its state in
        // registers.
        constexpr int blockLength = 1024;
        std::array<float, blockLength> draws;
        std::array<double, blockLength> bodyBlock;

        // A full strike of 36000 samples runs as 35 blocks of 1024 and a last one of 160.
        for (int blockStart = 0; blockStart < length; blockStart += blockLength)
        {
            const auto count = std::min (blockLength, length - blockStart);
            // One draw per sample, in time order, makes the noise independent of the block length.
            for (int i = 0; i < count; ++i)
                draws[(size_t) i] = rng.nextFloat();
            for (int i = 0; i < count; ++i)
                bodyBlock[(size_t) i] = body.next();

            for (int i = 0; i < count; ++i)
            {
                const auto n = blockStart + i;
                const auto w = 2.0 * draws[(size_t) i] - 1.0;
                const auto low = lp.process (w);
                // Subtracting the low-pass output from its input leaves the upper part of the
                // noise, so one filter serves both colours.
                const auto noise = voice.noiseIsResidue ? w - low : low;

                const auto t = n / renderSampleRate;
                // The ramp starts at zero, so the first sample of a strike is silent and can't
                // click. With 0.0002 s it reaches full level by sample 10, with 0.0008 s by sample
                // 39.
                const auto attack = std::min (t / voice.attackTime, 1.0);
                const auto sample = attack * (voice.toneLevel * bodyBlock[(size_t) i] + voice.noiseLevel * noiseEnvelope * noise);
                buffer[(size_t) (strike.start + n)] += (float) (sample * strike.scale);
                // The noise decays from the first sample on, also during the attack ramp. The
                // running product replaces one exponential per sample.
                noiseEnvelope *= noiseFactor;
            }
        }
    }
}

//==============================================================================
// Designed hits (rows 12..43).

namespace
{
// The arguments of one noiseClick call, in milliseconds, hertz and linear gain.
struct Click
{
    double lengthMs, cutoff, gain;
};

// Most designed hits are a set of partials struck at the start plus one or two noise clicks.
struct StruckHit
{
    std::vector<Partial> partials;
    std::vector<Click> clicks;
};

// Looks the row up in a table built on the first call and kept until the program ends, so the
// returned pointer stays valid. Rows with a routine of their own, textures and synth rows have no
// entry and give nullptr.
const StruckHit* struckHit (int row)
{
    // Partials read as frequency, amplitude and 60 dB decay time, clicks as length, cutoff and
    // gain. Row 12 starts with a 95 Hz partial at 0.9 that falls 60 dB in 0.14 s, under a 5 ms
    // click low-passed at 1200 Hz.
    static const std::vector<std::pair<int, StruckHit>> table {
        { 12, { { { 95, 0.9f, 0.14f }, { 212, 0.6f, 0.09f }, { 480, 0.35f, 0.05f }, { 1250, 0.15f, 0.02f } },
                { { 5, 1200, 0.5 }, { 0.5, 6000, 0.15 } } } },
        { 13, { { { 2350, 1.0f, 1.1f }, { 3720, 0.7f, 0.85f }, { 5180, 0.5f, 0.6f }, { 6890, 0.35f, 0.45f }, { 8410, 0.2f, 0.35f } },
                { { 0.4, 9000, 0.4 } } } },
        { 15, { { { 620, 1.0f, 0.9f }, { 1712, 0.35f, 0.4f }, { 3340, 0.15f, 0.25f } },
                { { 1, 4000, 0.3 } } } },
        { 16, { { { 190, 1.0f, 0.09f }, { 420, 0.6f, 0.07f }, { 730, 0.45f, 0.05f }, { 1180, 0.3f, 0.04f }, { 1900, 0.15f, 0.03f } },
                { { 2, 3500, 0.6 } } } },
        { 17, { { { 1830, 0.6f, 0.6f }, { 3270, 1.0f, 0.8f }, { 4950, 0.7f, 0.6f }, { 7120, 0.45f, 0.45f }, { 9600, 0.25f, 0.3f } },
                { { 0.3, 10000, 0.5 } } } },
        { 18, { { { 1450, 1.0f, 0.7f }, { 3980, 0.5f, 0.5f }, { 7620, 0.3f, 0.35f } },
                { { 0.5, 8000, 0.35 } } } },
        { 19, { { { 980, 1.0f, 0.25f }, { 2210, 0.6f, 0.18f }, { 3460, 0.4f, 0.14f }, { 5030, 0.3f, 0.1f } },
                { { 1, 6000, 0.4 } } } },
        { 22, { { { 520, 1.0f, 0.13f }, { 1340, 0.55f, 0.08f }, { 2650, 0.3f, 0.05f }, { 4100, 0.15f, 0.03f } },
                { { 1, 5000, 0.5 } } } },
        { 23, { { { 2500, 0.6f, 0.012f }, { 3900, 0.4f, 0.008f } },
                { { 3, 7000, 1.0 } } } },
        { 34, { { { 587, 1.0f, 0.35f }, { 845, 0.8f, 0.28f }, { 1418, 0.4f, 0.18f }, { 2120, 0.25f, 0.12f } },
                { { 1, 7000, 0.5 } } } },
        { 35, { { { 1040, 1.0f, 0.3f }, { 2690, 0.35f, 0.15f }, { 4170, 0.15f, 0.08f } },
                { { 0.5, 7000, 0.3 } } } },
        { 36, { { { 780, 1.0f, 0.32f }, { 2010, 0.35f, 0.15f }, { 3120, 0.15f, 0.08f } },
                { { 0.5, 6000, 0.3 } } } },
        { 37, { { { 2500, 1.0f, 0.06f }, { 6200, 0.2f, 0.02f } },
                { { 0.4, 8000, 0.4 } } } },
        { 38, { { { 880, 1.0f, 0.07f }, { 1790, 0.4f, 0.04f }, { 3150, 0.2f, 0.02f } },
                { { 1, 5000, 0.5 } } } },
        { 39, { { { 1250, 0.6f, 1.2f }, { 3740, 1.0f, 1.0f }, { 6230, 0.6f, 0.8f }, { 8720, 0.4f, 0.6f } },
                { { 0.2, 10000, 0.3 } } } },
        { 41, { { { 380, 1.0f, 0.25f }, { 690, 0.4f, 0.15f }, { 1150, 0.25f, 0.08f } },
                { { 2, 9000, 0.8 } } } },
        { 42, { { { 420, 1.0f, 0.12f }, { 750, 0.4f, 0.06f } },
                { { 1.5, 6000, 0.6 } } } },
    };

    for (const auto& entry : table)
        if (entry.first == row)
            return &entry.second;
    return nullptr;
}

void strike (const StruckHit& hit, std::vector<float>& buffer, juce::Random& rng)
{
    // The partials take their draws before the clicks do; swapping the two steps would change
    // every variant of these rows.
    addModes (buffer, hit.partials, 0.0f, 1.0f, rng);
    for (const auto& click : hit.clicks)
        noiseClick (buffer, click.lengthMs, click.cutoff, click.gain, rng);
}

// The tine rattles against its bridge: loud samples are pushed further out by a random amount.
void kalimbaBuzz (std::vector<float>& buffer, juce::Random& rng)
{
    // The 0.25 threshold applies to the raw mix, before finishVariant sets the level, so changing
    // the recipe's gains also changes how much it buzzes. A sample of 0.3 ends between 0.3 and
    // 0.42, and the sign test pushes negative samples downwards. Quieter samples take no draw.
    for (auto& x : buffer)
        if (std::abs (x) > 0.25f)
            x = (float) (x + (x > 0.0f ? 1.0 : -1.0) * 0.12 * draw (rng));
}

// The fork bounces once off the table, 22..37 ms after the first touch.
void forkBounce (const StruckHit& fork, std::vector<float>& buffer, juce::Random& rng)
{
    // One drawn time serves both the partials and the click, which keeps them on the same sample.
    // The partials get fresh detuning and spreads, so the second touch isn't an exact copy of the
    // first.
    const auto bounce = (float) (0.022 + 0.015 * draw (rng));
    addModes (buffer, fork.partials, bounce, 0.4f, rng);
    noiseClick (buffer, 0.3, 10000, 0.2, rng, (int) sampleAt (bounce));
}

// The electronic cowbell: two detuned square waves with a fast and a slow decay, high-passed,
// with a short ring resonator on top.
void squareCowbell (std::vector<float>& buffer, double base, double decay, juce::Random& rng)
{
    // The single draw moves the pitch by up to 1 % either way, and it is all that sets the
    // variants apart. A base of 540 Hz puts the second square near 799 Hz and the resonator near
    // 1598 Hz.
    const auto f = base * (1.0 + 0.02 * (draw (rng) - 0.5));
    const auto f2 = 1.48 * f;
    const auto square = [] (double phase) { return phase - std::floor (phase) < 0.5 ? 1.0 : -1.0; };

    OnePole lp (180);
    Resonator ring (2 * f2, 0.004);

    for (size_t n = 0; n < buffer.size(); ++n)
    {
        const auto t = (double) n / renderSampleRate;
        const auto x = (square (f * t) + square (f2 * t)) * (0.6 * std::exp (-t / 0.012) + 0.4 * std::exp (-t / decay));
        const auto highPassed = x - lp.process (x);
        // This assigns where the other recipes add, so it replaces whatever the buffer held.
        buffer[n] = (float) (0.6 * highPassed + 2.0 * ring.process (highPassed));
    }
}

void shaker (std::vector<float>& buffer, juce::Random& rng)
{
    constexpr int shakeLength = 12000;  // 0.25 s; the rest of the variant stays silent
    const auto attack = 0.008 + 0.006 * draw (rng);
    const auto decay = 0.06 + 0.02 * draw (rng);
    Resonator low (8600, 0.0015), high (6200, 0.002);

    for (int n = 0; n < shakeLength && n < (int) buffer.size(); ++n)
    {
        const auto t = n / renderSampleRate;
        // A linear rise of 8 to 14 ms, then an exponential fall with a time constant of 60 to 80
        // ms. The inner max keeps the exponential at 1 during the rise, so the two parts meet at
        // full level.
        const auto env = std::min (t / attack, 1.0) * std::exp (-std::max (t - attack, 0.0) / decay);
        const auto x = 8.0 * whiteNoise (rng) * env;
        buffer[(size_t) n] += (float) (0.7 * low.process (x) + high.process (x));
    }
}
} // namespace

int renderChain (std::vector<float>& buffer, juce::Random& rng)
{
    // nextInt (5) gives 0 to 4, hence 6 to 10 links.
    const auto links = 6 + rng.nextInt (5);

    for (int i = 0; i < links; ++i)
    {
        const auto a = draw (rng);
        const auto b = draw (rng);
        const auto c = draw (rng);
        const auto freq = 2300 + 4700 * b;
        // The power above 1 crowds the links towards the beginning: a draw of 0.5 gives about
        // 0.068 s of the possible 0.18, where an even spread would give 0.09.
        const auto start = (float) (0.18 * std::pow (a, 1.4));
        const std::vector<Partial> link { { (float) freq, 1.0f, (float) (0.10 + 0.05 * c) },
                                          { (float) (1.73 * freq), 0.5f, 0.08f } };
        // This draw comes after the three above and before those inside addModes, and has to stay
        // there for the links to keep their sound.
        const auto gain = (float) (0.3 + 0.7 * draw (rng));
        addModes (buffer, link, start, gain, rng);
        noiseClick (buffer, 0.3, 9000, 0.2, rng, (int) sampleAt (start));
    }
    return links;
}

int renderTambourine (std::vector<float>& buffer, juce::Random& rng)
{
    // nextInt (6) gives 0 to 5, hence 8 to 13 jingles.
    const auto jingles = 8 + rng.nextInt (6);

    for (int i = 0; i < jingles; ++i)
    {
        const auto a = draw (rng);
        const auto b = draw (rng);
        const auto c = draw (rng);
        const auto freq = 5200 + 3800 * b;
        // Tighter than the chain: a draw of 0.5 starts the jingle at about 0.02 s, and all of them
        // start within 0.06 s.
        const auto start = (float) (0.06 * std::pow (a, 1.6));
        const std::vector<Partial> jingle { { (float) freq, 1.0f, (float) (0.09 + 0.05 * c) },
                                            { (float) (1.31 * freq), 0.4f, 0.06f } };
        const auto gain = (float) (0.3 + 0.7 * draw (rng));
        addModes (buffer, jingle, start, gain, rng);
    }

    // Added last so that its four draws don't shift those of the jingles.
    addModes (buffer, { { 210, 0.5f, 0.05f } }, 0.0f, 1.0f, rng);  // the frame's thump
    return jingles;
}

void renderPaperCrumple (std::vector<float>& buffer, int crumpleLength, juce::Random& rng)
{
    constexpr int ringOutLength = 2000;
    Resonator r1 (3200, 0.003), r2 (1800, 0.004), r3 (5500, 0.002);
    const auto size = (int) buffer.size();

    // Crackles thin out towards the end of the crumple.
    for (int n = 0; n < crumpleLength && n < size; ++n)
    {
        // Falls from 1 towards 0 over the crumple. A length of 0 skips the loop, so the division
        // is never reached.
        const auto p = 1.0 - (double) n / crumpleLength;
        // A crackle is a single random impulse between -6 and 6. Its chance per sample starts at
        // one in 20 and is halved midway; a crumple of 7200 samples gets about 180 of them. The
        // second draw is taken for a crackle alone, so the draws used vary from one rendering to
        // the next.
        const auto x = draw (rng) < 0.05 * p ? 6.0 * (2.0 * draw (rng) - 1.0) : 0.0;
        buffer[(size_t) n] += (float) (0.8 * r1.process (x) + r2.process (x) + 0.5 * r3.process (x));
    }

    // Zero input lets the resonators go on from the state the crumple left them in, for at most
    // 2000 samples, about 42 ms.
    for (int n = crumpleLength; n < crumpleLength + ringOutLength && n < size; ++n)
        buffer[(size_t) n] += (float) (r1.process (0.0) + r2.process (0.0) + r3.process (0.0));
}

// The row must be a valid index of the table and belong to a hit. Recipes leave their level raw,
// and most add to the buffer, which is why it has to be cleared first.
void renderHitRecipe (int row, std::vector<float>& buffer, juce::Random& rng)
{
    const auto& info = textures[(size_t) row];
    jassert (info.hit);

    if (row >= numDesignedRows)
    {
        renderGeneratedHit (buffer, info.variant, info.category, info.root, rng);
        return;
    }

    switch (row)
    {
        case 20: renderChain (buffer, rng); return;
        // The length is drawn before the crumple takes its own draws and comes to 5760 to 9600
        // samples.
        case 21: renderPaperCrumple (buffer, (int) ((0.12 + 0.08 * draw (rng)) * renderSampleRate), rng); return;
        case 32: squareCowbell (buffer, 540, 0.12, rng); return;
        case 33: squareCowbell (buffer, 420, 0.16, rng); return;
        case 40: renderTambourine (buffer, rng); return;
        case 43: shaker (buffer, rng); return;
        default: break;
    }

    const auto* hit = struckHit (row);
    jassert (hit != nullptr);
    // In release builds, where the assertion is gone, a row without a recipe leaves the buffer
    // silent.
    if (hit == nullptr)
        return;

    strike (*hit, buffer, rng);

    // Both extras need the struck sound first: the buzz reshapes the finished mix, and the bounce
    // takes its draws after those of the first touch.
    if (row == 15)
        kalimbaBuzz (buffer, rng);
    else if (row == 17)
        forkBounce (*hit, buffer, rng);
}

void finishVariant (std::vector<float>& buffer)
{
    // The buffer must hold at least hitFadeLength samples; the subtraction is unsigned and would
    // wrap around otherwise.
    const auto fadeStart = buffer.size() - (size_t) hitFadeLength;
    // The gain runs from 1 at the first faded sample to 1 / 2400 at the last.
    for (size_t j = 0; j < (size_t) hitFadeLength; ++j)
        buffer[fadeStart + j] = (float) (buffer[fadeStart + j] * (1.0 - (double) j / hitFadeLength));

    // The peak is taken after the fade. Measured before it, a loudest sample inside the fade would
    // leave the variant below hitPeak.
    float peak = 0.0f;
    for (auto x : buffer)
        peak = std::max (peak, std::abs (x));

    // In double precision the loudest sample lands exactly on hitPeak.
    const auto gain = (double) hitPeak / std::max (0.000000001, (double) peak);
    // A peak of 0.3 gives a gain of 2. For a silent buffer the floor on the peak makes the gain
    // huge but finite, and zero samples stay zero.
    for (auto& x : buffer)
        x = (float) (x * gain);
}

void renderHitRow (int row, std::vector<float>& out)
{
    // Variants lie one after the other: variant k starts at hitLength * k.
    out.assign ((size_t) (hitLength * hitVariantCount), 0.0f);
    std::vector<float> scratch ((size_t) hitLength);

    for (int k = 0; k < hitVariantCount; ++k)
    {
        // Fixed seeds make every rendering of a row identical. Row 12 uses 14301 for its first
        // variant and 14332 for the second, so a variant can be rendered without the ones before
        // it.
        juce::Random rng (row * 977 + 2577 + 31 * k);
        // The scratch buffer is reused, and recipes that add would otherwise pile onto the
        // previous variant.
        std::fill (scratch.begin(), scratch.end(), 0.0f);
        renderHitRecipe (row, scratch, rng);
        finishVariant (scratch);
        std::copy (scratch.begin(), scratch.end(), out.begin() + (ptrdiff_t) (hitLength * k));
    }
}

} // namespace synthesis
} // namespace tdr
