/*
 * Checks the hit recipes of the sound library on two levels: single building blocks run on fresh
 * buffers, and finished variants are read from the shared SoundBank. The building blocks are held
 * against expected values or a direct evaluation of their formula, which replays the same random
 * draws from a copied or equally seeded generator. Several tests also compare the generator's next
 * value with nextAfter, because a recipe that takes more or fewer draws would shift whatever is
 * drawn after it. The bank tests walk the texture table, pick out hit rows and check the peak,
 * fade, difference and pitch of what variantOf returns.
 */
#include "dsp/library/HitSynthesis.h"
#include "dsp/library/SoundBank.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <complex>
#include <map>
#include <set>
#include <string>

using namespace tdr;

namespace
{
const SoundBank& bank()
{
    // The static keeps the bank alive until the program ends, so the returned reference and the
    // pointers from variantOf stay valid across tests.
    static const auto shared = SoundBank::get();
    return *shared;
}

const float* variantOf (int row, int k)
{
    // A row's variants lie end to end in one buffer, so variant 2 starts at sample 2 * hitLength.
    return bank().hits[(size_t) row].data() + hitLength * k;
}

juce::Random variantRng (int row, int k)
{
    // Row 20 gives the seeds 22117, 22148, 22179 and so on. The inLibrary counts further down hold
    // only for these seeds.
    return juce::Random (row * 977 + 2577 + 31 * k);
}

// The generator's state after `draws` values: tells how many values a recipe took.
float nextAfter (juce::Random rng, int draws)
{
    // The generator comes in by value, so skipping draws here leaves the caller's copy where it
    // was.
    for (int i = 0; i < draws; ++i)
        rng.nextFloat();
    return rng.nextFloat();
}

int lastNonZero (const std::vector<float>& buffer)
{
    // Compares with exact zero, so even the faintest written sample counts. An untouched or empty
    // buffer gives -1.
    for (int i = (int) buffer.size() - 1; i >= 0; --i)
        if (buffer[(size_t) i] != 0.0f)
            return i;
    return -1;
}

// Frequency of the largest spectral peak of one variant, from a zero-padded FFT.
double strongestFrequency (const float* samples, int count)
{
    // 65536 points hold a whole variant of 48000 samples; count must not exceed this size. The
    // zeros behind the samples give bins about 0.73 Hz apart.
    constexpr int size = 1 << 16;
    std::vector<std::complex<double>> bins (size);
    for (int i = 0; i < count; ++i)
        bins[(size_t) i] = samples[i];

    for (size_t i = 1, j = 0; i < size; ++i)  // bit-reversal permutation
    {
        // j counts in step with i but with its bits mirrored, so the carry runs from the top bit
        // downwards: i = 1, 2, 3 gives j = 32768, 16384, 49152.
        auto bit = (size_t) size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Each pair comes up twice, once from either side. Swapping only when i < j keeps the
        // second visit from undoing the first.
        if (i < j)
            std::swap (bins[i], bins[j]);
    }
    // Each pass joins neighbouring transforms of len / 2 points into transforms of len points,
    // which works in place only because of the reordering above.
    for (size_t len = 2; len <= size; len <<= 1)
    {
        const auto step = std::polar (1.0, -twoPi / (double) len);
        for (size_t start = 0; start < size; start += len)
        {
            std::complex<double> w (1.0);
            for (size_t k = 0; k < len / 2; ++k, w *= step)
            {
                // Both inputs are copied before either slot is overwritten, since the second
                // result still needs the old first value.
                const auto a = bins[start + k], b = bins[start + k + len / 2] * w;
                bins[start + k] = a + b;
                bins[start + k + len / 2] = a - b;
            }
        }
    }

    // Bin 0 is left out so that a constant offset cannot win. The upper half is skipped because
    // real input only mirrors the lower half there.
    size_t best = 1;
    for (size_t i = 1; i < size / 2; ++i)
        if (std::abs (bins[i]) > std::abs (bins[best]))
            best = i;
    // Bin 1000, for example, stands for 1000 * 48000 / 65536, about 732 Hz.
    return (double) best * renderSampleRate / size;
}

bool isHitRow (int row)
{
    return textures[(size_t) row].hit;
}
} // namespace

//==============================================================================
TEST (AddModes, RingsEachPartialAsADecayingSine)
{
    const std::vector<Partial> partials { { 440.0f, 1.0f, 0.3f }, { 2350.0f, 0.5f, 0.05f }, { 95.0f, 0.9f, 1.1f } };
    std::vector<float> buffer ((size_t) hitLength, 0.0f);
    juce::Random rng (1234);
    // Copied before addModes advances the generator, so that the reference sum can replay exactly
    // the same draws.
    const auto untouched = rng;
    addModes (buffer, partials, 0.015625f, 0.7f, rng);  // sample 750

    // The same partials summed directly from the formula.
    auto reference = untouched;
    std::vector<double> expected (buffer.size(), 0.0);
    for (const auto& p : partials)
    {
        // The order of the draws is part of what is tested: pitch, level, decay, phase for one
        // partial before the next begins. Initialisers in one declaration run from left to right,
        // so this order is guaranteed.
        const double e = reference.nextFloat(), a = reference.nextFloat();
        const double d = reference.nextFloat(), ph = reference.nextFloat();
        // Detunes by at most 1.5 percent either way: 440 Hz lands between 433.4 and 446.6 Hz.
        const auto step = (1.0 + 0.03 * (e - 0.5)) * p.freq * twoPi / renderSampleRate;
        // exp (-6.91) is about 0.001, so p.decay is the time in seconds to fall by 60 dB, before
        // the random factor of 0.85 to 1.15.
        const auto perSample = std::exp (-6.91 / ((0.85 + 0.3 * d) * p.decay * renderSampleRate));
        const auto level = p.amp * 0.7 * (0.85 + 0.3 * a);
        // A partial ends once its level drops to 0.00001, or at the buffer's end if that comes
        // first.
        for (size_t i = 750, n = 0; i < expected.size() && level * std::pow (perSample, n) > 0.00001; ++i, ++n)
            expected[i] += std::sin (0.2 * ph + (double) n * step) * level * std::pow (perSample, n);
    }

    for (size_t i = 0; i < buffer.size(); ++i)
        ASSERT_NEAR (buffer[i], expected[i], 2e-6) << i;
    EXPECT_EQ (buffer[749], 0.0f);
    // Three partials take twelve draws, however long each of them rings.
    EXPECT_EQ (rng.nextFloat(), nextAfter (untouched, 4 * (int) partials.size()));
}

// A start beyond the buffer must still use four draws per partial, or everything a recipe draws
// afterwards would change with the start time.
TEST (AddModes, StartAtOrPastTheEndOnlyTakesItsDraws)
{
    const std::vector<Partial> partials { { 1000.0f, 1.0f, 0.5f }, { 3000.0f, 0.5f, 0.2f } };

    struct Case
    {
        float start;
        int expectedLastSample;  // -1: nothing written
    };
    const Case cases[] = {
        { 0.999f, hitLength - 1 },  // starts inside, runs into the end
        { 1.0f, -1 },               // exactly at the end
        { 2.5f, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        std::vector<float> buffer ((size_t) hitLength, 0.0f);
        juce::Random rng (99);
        addModes (buffer, partials, c.start, 1.0f, rng);

        EXPECT_EQ (lastNonZero (buffer), c.expectedLastSample);
        EXPECT_EQ (rng.nextFloat(), nextAfter (juce::Random (99), 8));
    }
}

TEST (NoiseClick, RunsThreeLengthsOfAtLeastEightSamples)
{
    struct Case
    {
        double lengthMs;
        int start;
    };
    const Case cases[] = { { 2.0, 0 }, { 0.3, 1000 }, { 0.05, 0 } };  // the last one is raised to 8

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lengthMs);
        // Seeded like the tested generator, so its first value is the one noiseClick uses to vary
        // its length.
        juce::Random probe (7);
        // 2 ms is nominally 96 samples and varies from 76 to 115. 0.05 ms would give 1 or 2 and is
        // raised to 8.
        const auto length = std::max (8, (int) ((0.8 + 0.4 * probe.nextFloat()) * (c.lengthMs / 1000.0) * 48000.0));

        std::vector<float> buffer ((size_t) hitLength, 0.0f);
        juce::Random rng (7);
        synthesis::noiseClick (buffer, c.lengthMs, 5000.0, 1.0, rng, c.start);

        // The click covers start up to, but not including, start + 3 * length. With length 8 and
        // start 0 the last sample is 23.
        EXPECT_EQ (lastNonZero (buffer), c.start + 3 * length - 1);
        for (int i = 0; i < c.start; ++i)
            ASSERT_EQ (buffer[(size_t) i], 0.0f);
        // One draw sets the length and one more goes to each sample, so a length of 8 takes 25
        // draws.
        EXPECT_EQ (rng.nextFloat(), nextAfter (juce::Random (7), 1 + 3 * length));
    }
}

TEST (NoiseClick, StopsDrawingAtTheBufferEnd)
{
    std::vector<float> buffer (100, 0.0f);
    juce::Random rng (3);
    synthesis::noiseClick (buffer, 5.0, 5000.0, 1.0, rng, 90);  // some 600 samples, 10 fit

    EXPECT_EQ (lastNonZero (buffer), 99);
    // Only samples 90 to 99 draw noise; the part of the click that does not fit takes nothing from
    // the generator.
    EXPECT_EQ (rng.nextFloat(), nextAfter (juce::Random (3), 1 + 10));
}

//==============================================================================
TEST (GeneratedHits, PartialsAboveTheTopAreLeftOut)
{
    struct Case
    {
        int variant, category, root;
        size_t expectedCount;
    };
    // Root -1 still yields five partials, so an unpitched hit has a tonal part too. Note 136 would
    // lie near 21096 Hz, above the 20640 Hz limit.
    const Case cases[] = {
        { 0, 0, 72, 5 },   // every table row keeps all five
        { 7, 3, -1, 5 },
        { 0, 0, 120, 3 },  // 8372 Hz: x2.3 stays under 20640 Hz, x3.7 does not
        { 0, 0, 127, 2 },  // 12544 Hz: only x1.5 is left above the fundamental
        { 0, 0, 136, 0 },  // even the fundamental is too high
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        const auto partials = synthesis::generatedPartials (c.variant, c.category, c.root);
        EXPECT_EQ (partials.size(), c.expectedCount);
        for (const auto& p : partials)
            EXPECT_LE (p.freq, 20640.0f);
        // The last case returns no partials, and reading element 0 of an empty vector would be
        // undefined.
        if (! partials.empty())
        {
            EXPECT_FLOAT_EQ (partials[0].amp, 1.0f);
        }
    }
}

TEST (GeneratedHits, FlamVariantsStrikeThreeTimes)
{
    struct Case
    {
        int variant;
        std::vector<int> starts;
    };
    // Three strikes occur where variant mod 6 is 4, which holds for 4, 10 and 28 but not for 3 and
    // 35. The spacing is 6 ms plus variant mod 9.
    const Case cases[] = {
        { 3, { 0 } },
        { 4, { 0, 480, 960 } },   // 10 ms apart
        { 10, { 0, 336, 672 } },  // 10 mod 9 = 1: 7 ms apart
        { 28, { 0, 336, 672 } },
        { 35, { 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.variant);
        const auto strikes = synthesis::generatedStrikes (c.variant);
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same s.
        ASSERT_EQ (strikes.size(), c.starts.size());
        for (size_t s = 0; s < strikes.size(); ++s)
        {
            EXPECT_EQ (strikes[s].start, c.starts[s]);
            // The strikes get weaker: 1, then 1 / 1.8 = 0.556, then 1 / 2.6 = 0.385.
            EXPECT_DOUBLE_EQ (strikes[s].scale, 1.0 / (1.0 + 0.8 * (double) s));
        }

        // Every strike draws one noise value for each of its 36000 samples.
        std::vector<float> buffer ((size_t) hitLength, 0.0f);
        juce::Random rng (5);
        synthesis::renderGeneratedHit (buffer, c.variant, perc, 60, rng);
        EXPECT_EQ (rng.nextFloat(), nextAfter (juce::Random (5), 36000 * (int) strikes.size()));
    }
}

TEST (GeneratedHits, FollowTheirFormulaSampleBySample)
{
    struct Case
    {
        int variant, category, root;
    };
    const Case cases[] = {
        { 4, impact, 60 },  // three strikes, low-passed noise
        { 9, nature, -1 },  // unpitched, high-passed noise residue
        { 5, perc, 48 },    // slow attack
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.variant);
        std::vector<float> buffer ((size_t) hitLength, 0.0f);
        juce::Random rng (11);
        synthesis::renderGeneratedHit (buffer, c.variant, c.category, c.root, rng);

        // Direct evaluation with a sine and an exponential per sample.
        const auto v = c.variant;
        const auto pitched = c.root >= 0;
        const auto tone = pitched ? 0.8 : 0.12, noiseLevel = pitched ? 0.22 : 1.0;
        // Used as the noise decay of unpitched hits only. Variant 9 in nature gets 0.018 + 0.009 *
        // 2 = 0.036 s.
        const auto body = 0.018 + 0.009 * (v % 7) + (c.category == impact ? 0.03 : 0.0);
        const auto noiseDecay = pitched ? 0.0015 + 0.001 * (v % 5) : body;
        const auto attack = v % 5 == 0 ? 0.0008 : 0.0002;
        // Coefficient of a one-pole low-pass whose cutoff moves in steps of 760 Hz from 1200 to
        // 8800 Hz.
        const auto coefficient = 1.0 - std::exp (-twoPi * (1200 + 760 * ((3 * v + c.category) % 11)) / renderSampleRate);
        const auto partials = synthesis::generatedPartials (v, c.category, c.root);

        std::vector<double> expected (buffer.size(), 0.0);
        juce::Random reference (11);
        const auto strikeCount = v % 6 == 4 ? 3 : 1;
        for (int s = 0; s < strikeCount; ++s)
        {
            // Rounded rather than cut off, since a product such as 480 may come out a hair below
            // the whole number.
            const auto start = (int) std::lround (s * 48000 * (0.006 + 0.001 * (v % 9)));  // whole samples
            // The filter starts from zero for each strike, while the noise generator runs on from
            // one strike to the next.
            double lp = 0.0;
            for (int n = 0; n < 36000; ++n)
            {
                const auto t = n / renderSampleRate;
                double sum = 0.0;
                // The sine is already one step in at n = 0 while the decay still starts at 1. The
                // attack ramp is 0 there, so a strike's first sample adds nothing.
                for (const auto& p : partials)
                    sum += std::sin ((n + 1) * twoPi * p.freq / renderSampleRate) * p.amp * std::exp (-t / p.decay);
                const auto w = 2.0 * reference.nextFloat() - 1.0;
                lp += (w - lp) * coefficient;
                // Subtracting the low-passed noise from the raw noise leaves its high part;
                // variants divisible by 3 use that.
                const auto noise = v % 3 == 0 ? w - lp : lp;
                expected[(size_t) (start + n)] += std::min (t / attack, 1.0) * (tone * sum + noiseLevel * std::exp (-t / noiseDecay) * noise) / (1 + 0.8 * s);
            }
        }

        for (size_t i = 0; i < buffer.size(); ++i)
            ASSERT_NEAR (buffer[i], expected[i], 1e-5) << i;
    }
}

//==============================================================================
TEST (DesignedHits, ChainAndTambourineDrawTheirCounts)
{
    struct Case
    {
        // Both recipes return how many single strokes they drew, which is the number compared
        // below.
        int (*render) (std::vector<float>&, juce::Random&);
        int row, fewest, most, inLibrary;
    };
    const Case cases[] = {
        { synthesis::renderChain, 20, 6, 10, 10 },
        { synthesis::renderTambourine, 40, 8, 13, 12 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        juce::Random seeds (2024);  // widely spread seeds: nearby seeds give nearby first draws
        std::set<int> seen;
        for (int i = 0; i < 300; ++i)
        {
            std::vector<float> buffer ((size_t) hitLength, 0.0f);
            juce::Random rng (seeds.nextInt64());
            seen.insert (c.render (buffer, rng));
        }
        EXPECT_EQ (*seen.begin(), c.fewest);
        EXPECT_EQ (*seen.rbegin(), c.most);
        // With both ends matched, the size shows that no count in between is missing: 6 to 10
        // makes five different values.
        EXPECT_EQ ((int) seen.size(), c.most - c.fewest + 1);

        // The variants' seeds lie only 31 apart, so their first draw, the count, is the same.
        for (int k = 0; k < hitVariantCount; ++k)
        {
            std::vector<float> buffer ((size_t) hitLength, 0.0f);
            auto rng = variantRng (c.row, k);
            EXPECT_EQ (c.render (buffer, rng), c.inLibrary);
        }
    }
}

TEST (DesignedHits, PaperRingsOutAfterItsShortestCrumple)
{
    constexpr int shortest = 5760;  // 0.12 s
    std::vector<float> buffer ((size_t) hitLength, 0.0f);
    juce::Random rng (21);
    synthesis::renderPaperCrumple (buffer, shortest, rng);

    // The resonators keep ringing, without input, for 2000 samples after the crumple.
    EXPECT_NE (buffer[(size_t) shortest], 0.0f);
    EXPECT_NE (buffer[(size_t) shortest + 100], 0.0f);
    // The first bound is the end of the 2000 extra samples. The second shows that the ringing is
    // not cut short, with room for it to die away early.
    EXPECT_LE (lastNonZero (buffer), shortest + 1999);
    EXPECT_GT (lastNonZero (buffer), shortest + 200);
}

TEST (DesignedHits, ShakerSoundsOnlyInItsFirstQuarterSecond)
{
    constexpr int row = 43;
    // Ties the fixed row number to the id, so a shifted table stops the test here instead of
    // checking another sound.
    ASSERT_STREQ (textures[(size_t) row].id, "shaker");

    for (int k = 0; k < hitVariantCount; ++k)
    {
        SCOPED_TRACE (k);
        const auto* variant = variantOf (row, k);
        // Sample 11999 is the last one before 0.25 s; from 12000 on the variant must be exactly
        // silent.
        EXPECT_NE (variant[11999], 0.0f);
        for (int i = 12000; i < hitLength; ++i)
            ASSERT_EQ (variant[i], 0.0f) << i;
    }
}

//==============================================================================
TEST (HitVariants, FinishFadesTheTailAndNormalisesThePeak)
{
    std::vector<float> buffer ((size_t) hitLength, 0.25f);
    // The largest magnitude sets the gain, whatever its sign: 0.6 / 2 = 0.3 turns -2 into -0.6 and
    // 0.25 into 0.075.
    buffer[100] = -2.0f;
    synthesis::finishVariant (buffer);

    EXPECT_EQ (buffer[100], -0.6f);
    EXPECT_FLOAT_EQ (buffer[45599], 0.075f);
    // The fade starts at full level on sample 45600 and is still at 1 / 2400 on the last sample,
    // not at zero.
    for (int j = 0; j < synthesis::hitFadeLength; ++j)
        ASSERT_NEAR (buffer[(size_t) (45600 + j)], 0.075 * (1.0 - j / 2400.0), 1e-8) << j;
}

TEST (HitVariants, EveryVariantPeaksAtExactlyPointSixAndFadesOut)
{
    for (int row = 0; row < numTextures; ++row)
    {
        if (! isHitRow (row))
            continue;

        for (int k = 0; k < hitVariantCount; ++k)
        {
            SCOPED_TRACE (std::string (textures[(size_t) row].id) + " variant " + std::to_string (k));
            const auto* variant = variantOf (row, k);

            float peak = 0.0f;
            for (int i = 0; i < hitLength; ++i)
                peak = std::max (peak, std::abs (variant[i]));
            // Compared exactly, so rounding in the normalisation may not move the peak by even one
            // float step.
            EXPECT_EQ (peak, 0.6f);

            // The limit falls linearly with the fade, to 0.3 at j = 1200 for example; the small
            // extra allows for float rounding.
            for (int j = 0; j < synthesis::hitFadeLength; ++j)
                ASSERT_LE (std::abs (variant[45600 + j]), 0.6f * (1.0f - (float) j / 2400.0f) + 1e-6f) << j;
        }
    }
}

TEST (HitVariants, TheFourVariantsDiffer)
{
    for (int row = 0; row < numTextures; ++row)
    {
        if (! isHitRow (row))
            continue;
        SCOPED_TRACE (textures[(size_t) row].id);

        // Compares with variant 0 over the full length; a single differing sample is enough to
        // pass.
        for (int k = 1; k < hitVariantCount; ++k)
            EXPECT_FALSE (std::equal (variantOf (row, k), variantOf (row, k) + hitLength, variantOf (row, 0)));
    }
}

// A designed row with a root needs an entry in the map, as at() throws for a missing one. The
// cowbell values are 1.48 * 540 = 799.2 and 1.48 * 420 = 621.6.
TEST (HitVariants, StrongestPartialSitsWhereTheRecipePutsIt)
{
    // Designed rows: the partial that dominates each recipe; for the square-wave cowbells the
    // upper square's fundamental, 1.48 times the base.
    const std::map<int, double> designed {
        { 12, 95 }, { 13, 2350 }, { 15, 620 }, { 16, 190 }, { 17, 3270 }, { 18, 1450 }, { 19, 980 },
        { 22, 520 }, { 32, 799.2 }, { 33, 621.6 }, { 34, 587 }, { 35, 1040 }, { 36, 780 }, { 37, 2500 },
        { 38, 880 }, { 39, 3740 }, { 41, 380 }, { 42, 420 },
    };

    for (int row = 0; row < numTextures; ++row)
    {
        const auto& info = textures[(size_t) row];
        if (! info.hit || info.root < 0)
            continue;
        SCOPED_TRACE (info.id);

        // Generated rows put their strongest partial on the root.
        const auto expected = row < numDesignedRows ? designed.at (row)
                                                    : 440.0 * std::pow (2.0, (info.root - 69) / 12.0);
        // Three percent leaves room for the detuning of the partials and the width of a bin. Root
        // 60 is 261.6 Hz, so 253.8 to 269.4 Hz passes.
        EXPECT_NEAR (strongestFrequency (variantOf (row, 0), hitLength), expected, expected * 0.03);
    }
}
