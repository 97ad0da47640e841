/*
 * Checks the sound bank in two ways: its finished contents against the library table, and the
 * rendering pieces behind them against formulas. The bank tests share one SoundBank and walk its
 * rows, with each row's flags in textures deciding which buffers to expect and which rows to skip.
 * Audio drift is caught by hashing a row's samples and comparing the hash with a pinned table,
 * which can be reprinted on request. The filter and cross-fade tests build their own signals and
 * need no bank, while the last two measure properties of the rendered loops. The tests only read
 * the bank, so their order does not matter.
 */
#include "dsp/library/SoundBank.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace tdr;

namespace
{
const SoundBank& bank()
{
    // The static pointer is set on the first call and holds its share until the program exits, so
    // the returned reference and the buffers reached through it stay valid in every test.
    static const auto shared = SoundBank::get();
    return *shared;
}

// FNV-1a over the raw bytes of a row's audio: any change of seed, draw order or arithmetic
// shows up here.
uint64_t rowChecksum (int row)
{
    // The hash runs on across the left loop, the right loop and then the hit, so this order is
    // part of the pinned values. An empty buffer adds no bytes and leaves the hash as it is.
    // Lengths are not mixed in; EachRowHoldsOnlyItsKindOfAudio pins those.
    uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash] (const std::vector<float>& samples)
    {
        // Hashing bytes instead of comparing values leaves no tolerance: a change in the last bit
        // of one float, or 0.0 turning into -0.0, gives another checksum. Unsigned arithmetic
        // wraps modulo 2^64, which the hash relies on.
        const auto* bytes = reinterpret_cast<const unsigned char*> (samples.data());
        for (size_t i = 0; i < samples.size() * sizeof (float); ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    add (bank().loops[(size_t) row][0]);
    add (bank().loops[(size_t) row][1]);
    add (bank().hits[(size_t) row]);
    return hash;
}

// The library as it shipped. Saved projects refer to these sounds by row, so a change here must
// be a deliberate change of sound: run the test with TINDRAL_PRINT_CHECKSUMS=1 and paste the table.
const std::map<int, uint64_t> pinnedChecksums {
    {   0, 0x42b205245b1ac3e6ull },
    {   1, 0xc17a8505267fc066ull },
    {   2, 0x8d8a8cba6dd155c2ull },
    {   3, 0x38269440346031f8ull },
    {   4, 0x1ad5d78f7bf4874cull },
    {   5, 0xf248a606250e3a81ull },
    {   6, 0xc136b434b5e34ca4ull },
    {   7, 0x4d0edee63292df06ull },
    {   8, 0x3adeaddc96673d15ull },
    {   9, 0xfdc92cda3c630d49ull },
    {  10, 0xc267c96fd4b8ee67ull },
    {  11, 0xdc1670567c185f93ull },
    {  12, 0x2369833a8aa8feceull },
    {  13, 0x233676e3ff380d54ull },
    {  14, 0xaa8e6ca294529efeull },
    {  15, 0x08efcecc40292c58ull },
    {  16, 0xe4299844cc5ace49ull },
    {  17, 0xfa304362d9bf1266ull },
    {  18, 0xdb92f1002676e883ull },
    {  19, 0xf5a9288f9eec3b48ull },
    {  20, 0xcb6ed2c1acedfa7aull },
    {  21, 0xa2e60219b3248cdeull },
    {  22, 0xa2f9f1fed0baa071ull },
    {  23, 0x4a2e6f4147af71aaull },
    {  32, 0xec9f30d90cdd3677ull },
    {  33, 0x9683ac5add789feeull },
    {  34, 0x7ca5e1b7030afcddull },
    {  35, 0xa6794a433d49e9c1ull },
    {  36, 0x2bae873a42703296ull },
    {  37, 0x5eaca244308a3c59ull },
    {  38, 0xd471cad17fe761c7ull },
    {  39, 0x7102c62299ccc857ull },
    {  40, 0x3613408ab1f046c0ull },
    {  41, 0xffc41415e20db0f0ull },
    {  42, 0xe1861da26d82e5f0ull },
    {  43, 0xa60a58ae019f977cull },
    {  44, 0xe4205f2d7ef54321ull },
    {  45, 0x5d7235fcb43f4903ull },
    {  46, 0x91df99b16d0ea11bull },
    {  47, 0x7bc7b446809949a3ull },
    {  48, 0x9320a88adba1e9edull },
    {  49, 0xc1ff9bfc1ad128b9ull },
    {  50, 0xe92254cff75af473ull },
    {  51, 0x23bc11d833064565ull },
    {  52, 0x6797dfeb67d33a4cull },
    {  53, 0x5178de90de3ec37full },
    {  54, 0x9ed3ce9d98a47256ull },
    {  55, 0x5e65361453729b9cull },
    {  56, 0xb5a8551c9e9eebd0ull },
    {  57, 0xf266be7ba5d7c4d1ull },
    {  58, 0xfa1ae276ea57c967ull },
    {  59, 0xd64957dc1bb263d0ull },
    {  60, 0x2f75642e6827167bull },
    {  61, 0xe10a0a4a94bbc5f1ull },
    {  62, 0xf3d040377bcd7ca0ull },
    {  63, 0x1e8c01e1f4d70cddull },
    {  64, 0xa9fba2273419ab0full },
    {  65, 0x8c2a87206e00f962ull },
    {  66, 0x632666c394039a03ull },
    {  67, 0x94e419571d4b6310ull },
    {  68, 0x57ceb2047d1baeb2ull },
    {  69, 0xc4f6322eeef5e8fdull },
    {  70, 0x286d8c15abb29827ull },
    {  71, 0xc272e25a7cdd4e23ull },
    {  72, 0x647b53c3ebb0ca4bull },
    {  73, 0x6b721044befa60b3ull },
    {  74, 0x6f9c7c1340b34133ull },
    {  75, 0x8259a2c8785117d9ull },
    {  76, 0x60bb10801386c2c9ull },
    {  77, 0xd54d0912221dbfd5ull },
    {  78, 0x379621b7191fdf2dull },
    {  79, 0x2abbfd901b72778full },
    {  80, 0xf4ca09f92096509dull },
    {  81, 0xf415b9076e0c5b66ull },
    {  82, 0xdd182daf677002d2ull },
    {  83, 0xa15ef6e10e0baf6eull },
    {  84, 0x30c85bd72708f30eull },
    {  85, 0xc965668ee8c0fbb0ull },
    {  86, 0x933e9067494bb409ull },
    {  87, 0x2d10a4ca6c1322d2ull },
    {  88, 0xb10e22a92052f05aull },
    {  89, 0x51296e8ddbc206bcull },
    {  90, 0x809ab9a1466d99d7ull },
    {  91, 0x7165d0fcc51c472dull },
    {  92, 0xfa0a9d789aaebcedull },
    {  93, 0x217b26512182fe63ull },
    {  94, 0xe8c2db7877a39edfull },
    {  95, 0x245ca9409e4d9983ull },
    {  96, 0x193ad6c63e8e639dull },
    {  97, 0x77b3ca979d03c26full },
    {  98, 0x71ebedcaf142d7b9ull },
    {  99, 0x0b8eb9a7b47bf902ull },
    { 100, 0xf60afde59074e89cull },
    { 101, 0xb55035e2476a7776ull },
    { 102, 0x5fb8c6620918441eull },
    { 103, 0x87a72ef966f4e901ull },
    { 104, 0xc032f8dc97f035b0ull },
    { 105, 0x3bbd39712af2185aull },
    { 106, 0x85425a8ee7af66b5ull },
    { 107, 0x524d9a5f5dda11b1ull },
    { 108, 0x466e5aba05b2f992ull },
    { 109, 0x3245fc6e56f907f6ull },
    { 110, 0x4b14a9695ca8013cull },
    { 111, 0x28cb5095772b7068ull },
    { 112, 0xd48d75dd49580a09ull },
    { 113, 0x1e180b71df0d7638ull },
    { 114, 0x469608146e30d9d8ull },
    { 115, 0xb27b86e458cec1d2ull },
    { 116, 0xf38d364e6803d148ull },
    { 117, 0x65b65ebd89734598ull },
    { 118, 0x7b8ac32c2f3b4cceull },
    { 119, 0x8f5b2f3646a16178ull },
    { 120, 0xd17530fe37c37156ull },
    { 121, 0xb1062e0e4af7f848ull },
    { 122, 0xce52aa861f70c829ull },
    { 123, 0xa675472a8638f9e1ull },
    { 124, 0xcb29e0ab6317cde4ull },
    { 125, 0x3150f84d4ab24f6dull },
    { 126, 0x70296e8730350766ull },
    { 127, 0x5856db510440ff07ull },
    { 128, 0x39ce37e728f6b151ull },
    { 129, 0x4410ca2e137ce5bcull },
    { 130, 0x307f1c0c45ef9cabull },
    { 131, 0x6f7d63776a78ff7aull },
    { 132, 0x2c45f31f3f85f910ull },
    { 133, 0x6d286af766a80587ull },
    { 134, 0x16624b3eea168774ull },
    { 135, 0xa0b99746f2ba476dull },
    { 136, 0xb5682e68227200e4ull },
    { 137, 0x8b991bddd20b5e97ull },
    { 138, 0x37927043e29f3311ull },
    { 139, 0xffcc4b369948525aull },
    { 140, 0x03014797f7d53cb7ull },
    { 141, 0x55db5908d079cad8ull },
    { 142, 0xf7ad380e6d73d197ull },
    { 143, 0x9ece5a979dff7046ull },
    { 144, 0x266a1e5388c8c556ull },
    { 145, 0x717e9f8a024b2d7aull },
    { 146, 0xb6993c562a92cd9eull },
    { 147, 0xaf14f195aced444cull },
    { 148, 0x0479f769f72878f0ull },
    { 149, 0x261f13ad5722bab5ull },
    { 150, 0x43c62480da800163ull },
    { 151, 0x4fcca9faf0e5f323ull },
};

bool printChecksumsRequested()
{
    // getenv returns null when the variable is unset, and a std::string must not be built from
    // null, so the null test has to come first. Only the exact value "1" switches printing on.
    const auto* value = std::getenv ("TINDRAL_PRINT_CHECKSUMS");
    return value != nullptr && std::string (value) == "1";
}
} // namespace

TEST (SoundBank, GetReturnsTheOneSharedBank)
{
    const auto first = SoundBank::get();
    const auto second = SoundBank::get();

    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first.get(), second.get());
    // A lower bound, because the static pointer in bank() adds a fourth owner when another test
    // has already run in this process.
    EXPECT_GE (first.use_count(), 3);  // both callers and the bank's own keeper
}

// The row's kind fixes the buffer sizes: a texture has two loops of loopLength and no hit, a hit
// has one buffer with room for hitVariantCount variants of hitLength, and a row that is neither
// must leave all three empty.
TEST (SoundBank, EachRowHoldsOnlyItsKindOfAudio)
{
    for (int row = 0; row < numTextures; ++row)
    {
        SCOPED_TRACE (row);
        const auto& info = textures[(size_t) row];
        const auto& loop = bank().loops[(size_t) row];
        const auto& hit = bank().hits[(size_t) row];

        EXPECT_EQ (loop[0].size(), info.isTexture() ? (size_t) loopLength : 0u);
        EXPECT_EQ (loop[1].size(), info.isTexture() ? (size_t) loopLength : 0u);
        EXPECT_EQ (hit.size(), info.hit ? (size_t) (hitLength * hitVariantCount) : 0u);

        // The assertion ends the test at the first NaN or infinity; an expectation would report
        // each bad sample of a long buffer.
        for (const auto* samples : { &loop[0], &loop[1], &hit })
            for (auto x : *samples)
                ASSERT_TRUE (std::isfinite (x));
    }
}

TEST (SoundBank, EveryRowMatchesItsPinnedChecksum)
{
    // Printing comes before the comparison because a row without a pinned entry ends the test
    // below, and the table would then be cut short. The comparison still runs afterwards, so a
    // printing run fails as long as the old table is compiled in.
    if (printChecksumsRequested())
    {
        std::printf ("const std::map<int, uint64_t> pinnedChecksums {\n");
        for (int row = 0; row < numTextures; ++row)
            if (! textures[(size_t) row].synth)
                std::printf ("    { %3d, 0x%016" PRIx64 "ull },\n", row, rowChecksum (row));
        std::printf ("};\n");
    }

    // Counts the rows compared, since the loop alone would not notice a row that vanished from the
    // library or became a synth row. The table has rows 0 to 23 and 32 to 151, which makes 24 +
    // 120 = 144.
    int rendered = 0;
    for (int row = 0; row < numTextures; ++row)
    {
        if (textures[(size_t) row].synth)
            continue;

        SCOPED_TRACE (textures[(size_t) row].id);
        ++rendered;
        const auto pinned = pinnedChecksums.find (row);
        // Stops here because the next check dereferences the iterator. A differing checksum, by
        // contrast, lets the loop go on, so one run lists all the changed rows.
        ASSERT_NE (pinned, pinnedChecksums.end());
        EXPECT_EQ (rowChecksum (row), pinned->second);
    }
    EXPECT_EQ (rendered, 144);
}

//==============================================================================
TEST (TextureRendering, ResonatorRingsAtItsCentreForItsRingTime)
{
    struct Case
    {
        double freq, ringTime, expectedFreq;
    };
    const Case cases[] = {
        { 440.0, 0.1, 440.0 },
        { 5000.0, 0.02, 5000.0 },
        { 5.0, 0.5, 20.0 },          // centres are clamped into 20..21600 Hz
        { 30000.0, 0.01, 21600.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.freq);
        synthesis::Resonator r (c.freq, c.ringTime);
        const auto ringSamples = (int) (c.ringTime * renderSampleRate);

        // Impulse response: count upward zero crossings over the ring time, and compare the
        // peak level of the first and of the last 10 % of the ring with the -60 dB it promises.
        std::vector<double> y ((size_t) ringSamples);
        for (int n = 0; n < ringSamples; ++n)
            y[(size_t) n] = r.process (n == 0 ? 1.0 : 0.0);

        int crossings = 0;
        for (size_t n = 1; n < y.size(); ++n)
            crossings += (y[n - 1] < 0.0 && y[n] >= 0.0) ? 1 : 0;
        // The tolerance is 1 % of the frequency plus two crossings, as the count is whole and
        // depends on the phase at both ends. For 440 Hz over 0.1 s about 44 crossings are
        // expected, and 4.4 + 20 = 24.4 Hz of error is allowed.
        EXPECT_NEAR (crossings / c.ringTime, c.expectedFreq, c.expectedFreq * 0.01 + 2.0 / c.ringTime);

        // Long enough windows that the sampled peak follows the envelope, even near Nyquist.
        const auto window = std::max (48, (int) std::ceil (renderSampleRate / c.expectedFreq));
        double startPeak = 0.0, endPeak = 0.0;
        for (int n = 0; n < window; ++n)
        {
            startPeak = std::max (startPeak, std::abs (y[(size_t) n]));
            endPeak = std::max (endPeak, std::abs (y[(size_t) (ringSamples - window + n)]));
        }
        const auto decayDb = 20.0 * std::log10 (endPeak / startPeak);
        // The peaks come from windows whose starts lie ringSamples - window apart, so only that
        // share of the 60 dB is expected. At 48 kHz the 440 Hz case has 4800 samples and a window
        // of 110, which gives -60 * 4690 / 4800, about -58.6 dB.
        EXPECT_NEAR (decayDb, -60.0 * (ringSamples - window) / ringSamples, 1.5);
    }
}

TEST (TextureRendering, OnePoleReachesItsTimeConstant)
{
    // The step response of LP(fc) is 1 - exp(-2 pi fc t): 1 - 1/e after 1 / (2 pi fc) seconds.
    for (double cutoff : { 80.0, 900.0, 6000.0 })
    {
        SCOPED_TRACE (cutoff);
        synthesis::OnePole lp (cutoff);
        // The time constant in samples, rarely a whole number: at 48 kHz, 80 Hz gives 95.49, so
        // the loop runs 95 steps. The expected value uses the same rounded count, about 0.630
        // instead of 1 - 1/e. At 6000 Hz a single step remains and the target is about 0.544, so
        // the tight tolerance holds only if the filter's coefficient is the exact exponential.
        const auto tau = renderSampleRate / (twoPi * cutoff);
        double y = 0.0;
        for (int n = 0; n < (int) std::lround (tau); ++n)
            y = lp.process (1.0);
        EXPECT_NEAR (y, 1.0 - std::exp (-std::round (tau) / tau), 1e-9);
    }
}

TEST (TextureRendering, CrossFadeHidesTheSeam)
{
    // A slow sine whose period does not divide the loop: cut plainly, the loop would jump.
    std::vector<float> raw ((size_t) synthesis::textureRenderLength);
    for (size_t n = 0; n < raw.size(); ++n)
        raw[n] = (float) std::sin (twoPi * 7.3 * (double) n / renderSampleRate);

    // crossFadeLoop works in place and shortens the vector to loopLength, so raw is kept as the
    // reference, including the tail beyond loopLength that is faded into the start.
    auto loop = raw;
    synthesis::crossFadeLoop (loop);
    ASSERT_EQ (loop.size(), (size_t) loopLength);

    const auto naturalStep = twoPi * 7.3 / renderSampleRate;  // largest step of the sine
    // Confirms that the test signal would really jump when cut plainly; otherwise the check on the
    // next line could pass without any fade.
    EXPECT_GT (std::abs (raw[0] - raw[loopLength - 1]), 100 * naturalStep);
    // The wrap is smooth because loop[0] is raw[loopLength], the sample that follows the loop's
    // last one in the raw signal. The two are thus ordinary neighbours of the sine.
    EXPECT_LE (std::abs (loop[0] - loop[loopLength - 1]), naturalStep);

    // Equal-power fade: starts on the continuation, ends on the loop's own samples.
    EXPECT_EQ (loop[0], raw[loopLength]);
    // Sample 1200 is where both gains are equal: each is sqrt(0.5), so their squares add up to 1.
    EXPECT_NEAR (loop[1200], std::sqrt (0.5) * (raw[1200] + raw[loopLength + 1200]), 1e-6);
    for (size_t i = (size_t) synthesis::loopCrossFadeLength; i < loop.size(); ++i)
        ASSERT_EQ (loop[i], raw[i]);
}

TEST (TextureRendering, LoopsWrapWithoutAJump)
{
    for (int row = 0; row < numTextures; ++row)
    {
        if (! textures[(size_t) row].isTexture())
            continue;

        for (const auto& channel : bank().loops[(size_t) row])
        {
            SCOPED_TRACE (textures[(size_t) row].id);
            // Noisy material has no fixed limit for a step, so each channel sets its own: the wrap
            // from last to first sample may be no larger than the largest step already heard
            // inside the loop.
            float largestStep = 0.0f;
            for (size_t i = 1; i < channel.size(); ++i)
                largestStep = std::max (largestStep, std::abs (channel[i] - channel[i - 1]));
            EXPECT_LE (std::abs (channel.front() - channel.back()), largestStep);
        }
    }
}

TEST (TextureRendering, ChannelsAreNormalisedTogetherAndSoftClipped)
{
    // Has to equal the drive of the clip used in rendering, tanh(drive * x) / drive, or the
    // recovered level misses 0.2.
    constexpr double clipDrive = 1.2;

    for (int row = 0; row < numTextures; ++row)
    {
        if (! textures[(size_t) row].isTexture())
            continue;
        SCOPED_TRACE (textures[(size_t) row].id);

        // Undo the soft clip; the two channels together then have an RMS of 0.2.
        double sumOfSquares = 0.0;
        std::array<double, 2> channelSquares {};
        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (auto y : bank().loops[(size_t) row][ch])
            {
                // Clipped samples stay below 1 / 1.2, about 0.833. The assertion also guards the
                // next line, as atanh is finite only for arguments strictly between -1 and 1.
                ASSERT_LT (std::abs (y), 1.0 / clipDrive);
                const auto x = std::atanh (clipDrive * y) / clipDrive;
                channelSquares[ch] += x * x;
            }
            sumOfSquares += channelSquares[ch];
        }
        // The squares of both channels are pooled because one common gain keeps their balance. A
        // single channel may therefore lie off 0.2: 0.25 and 0.132 together still give 0.2.
        EXPECT_NEAR (std::sqrt (sumOfSquares / (2 * loopLength)), 0.2, 0.002);

        // The right channel is its own rendering, not a copy of the left.
        EXPECT_NE (bank().loops[(size_t) row][0], bank().loops[(size_t) row][1]);
    }
}
