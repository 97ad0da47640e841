/*
 * Synthesises the library's audio from seeded random draws, filters and slow sine oscillators. The
 * bank's constructor walks the table in row order. A texture row runs one per-sample recipe for
 * each channel, closes each result into a loop in place, then levels both channels with one shared
 * gain; hit rows go to renderHitRow, and synth rows leave their slots empty. Each texture channel
 * has its own generator, seeded from row and channel alone, so the number and order of draws in a
 * recipe are part of its sound. The finished bank sits in a static and is handed out as const.
 */
#include "dsp/library/SoundBank.h"

#include "dsp/library/HitSynthesis.h"

namespace tdr
{
namespace synthesis
{

namespace
{
constexpr double pi = twoPi / 2.0;
constexpr double rightSpread = 1.07;  // the right channel's ·m resonators sit a little higher

// sin (phase + n * step) for n = 0, 1, 2, ...: a rotating phasor, so the slow modulations need
// no sine per sample. Its error grows only by rounding, over millions of samples.
class SineOscillator
{
public:
    // The state starts at the given phase, not one step past it, so the first next() returns sin
    // (phase).
    SineOscillator (double phase, double step) noexcept
        : re (std::cos (phase)), im (std::sin (phase)), stepRe (std::cos (step)), stepIm (std::sin (step))
    {
    }

    // The present value; advances to the next sample.
    double next() noexcept
    {
        const auto value = im;
        // Complex multiplication of (re, im) by the step. The new real part waits in a local
        // because the next line still needs the old one.
        const auto nextRe = re * stepRe - im * stepIm;
        im = re * stepIm + im * stepRe;
        re = nextRe;
        return value;
    }

private:
    double re, im, stepRe, stepIm;
};

// sin (rate * t + phase) at t = n / renderSampleRate for n = 0, 1, 2, ...
SineOscillator lfo (double rate, double phase = 0.0)
{
    // rate is in radians per second, so a frequency in Hz is rate / (2 pi): 0.34 * pi turns at
    // 0.17 Hz.
    return { phase, rate / renderSampleRate };
}

// A hum whose phase advances before it is read: sin ((n + 1) * 2 pi freq / renderSampleRate).
SineOscillator hum (double freq)
{
    const auto step = twoPi * freq / renderSampleRate;
    return { step, step };
}

// Runs one texture recipe over the raw buffer: per sample, the time t in seconds and the white
// noise value w, which every texture draws first, before any draw of its own.
template <typename Recipe>
void renderSamples (juce::Random& rng, std::vector<float>& out, Recipe&& sampleAt)
{
    // The caller sizes the buffer beforehand; its size sets how many samples are made.
    for (size_t n = 0; n < out.size(); ++n)
    {
        const auto t = (double) n / renderSampleRate;
        // Drawn even for recipes that ignore w. Skipping it there would shift every later draw and
        // change the sound.
        const auto w = whiteNoise (rng);
        out[n] = (float) sampleAt (t, w);
    }
}

void leaves (juce::Random& rng, double m, std::vector<float>& out)
{
    Resonator r1 (2200 * m, 0.004), r2 (3600, 0.003), r3 (5100 * m, 0.003);
    OnePole lp (900);
    double burst = 0.0;  // rustle bursts raise the density of the leaf ticks

    renderSamples (rng, out, [&] (double, double w)
    {
        if (draw (rng) < 0.0004)
            burst = 0.3 + 0.7 * draw (rng);
        // Falls to about 37 % in 4000 samples, or 83 ms at 48 kHz. The tick chance below therefore
        // slides from at most 0.032 per sample back towards 0.002.
        burst *= 0.99975;

        const auto x = draw (rng) < 0.002 + 0.03 * burst ? 2.0 * draw (rng) - 1.0 : 0.0;
        return r1.process (x) + 0.8 * r2.process (x) + 0.6 * r3.process (x)
               + 0.04 * burst * (w - lp.process (w));
    });
}

void pine (juce::Random& rng, double m, std::vector<float>& out)
{
    Resonator r1 (6500 * m, 0.015), r2 (8200, 0.012), r3 (4300, 0.008);

    renderSamples (rng, out, [&] (double, double)
    {
        const auto x = draw (rng) < 0.008 ? 2.0 * draw (rng) - 1.0 : 0.0;
        return r1.process (x) + 0.7 * r2.process (x) + 0.4 * r3.process (x);
    });
}

void rain (juce::Random& rng, std::vector<float>& out)
{
    // Drops are rising, decaying sine chirps.
    struct Drop
    {
        double amplitude = 0.0, phase = 0.0, freq = 0.0, glide = 1.0;
    };
    // Six slots bound the overlapping drops. Amplitude zero marks a slot as free from the start.
    std::array<Drop, 6> drops {};
    OnePole lp (600);

    renderSamples (rng, out, [&] (double, double w)
    {
        if (draw (rng) < 0.0012)
        {
            // A drop counts as free below 0.01 but sounds down to 0.001, so a new one may cut off
            // an inaudible tail. With all slots busy the trigger is dropped and no further values
            // are drawn for it.
            const auto free = std::find_if (drops.begin(), drops.end(),
                                            [] (const Drop& d) { return d.amplitude < 0.01; });
            if (free != drops.end())
            {
                free->amplitude = 0.3 + 0.7 * draw (rng);
                free->freq = 1200 + 2600 * draw (rng);
                free->phase = 0.0;
                free->glide = 1.0006;
            }
        }

        double sum = 0.0;
        for (auto& d : drops)
        {
            if (d.amplitude > 0.001)
            {
                d.phase += d.freq * twoPi / renderSampleRate;
                // Glide and decay both compound per sample: a drop starting at amplitude 1 takes
                // about 3070 samples to reach 0.01, while its pitch climbs about 6.3 times.
                d.freq *= d.glide;
                sum += std::sin (d.phase) * d.amplitude;
                d.amplitude *= 0.9985;
            }
        }
        return 0.5 * sum + 0.15 * lp.process (w);
    });
}

// Wood and leather creak: a jittery tick oscillator whose rate and tick strength swell slowly.
void creak (juce::Random& rng, int ch, double m, std::vector<float>& out,
            double tickRate, double swellRate, const std::array<double, 4>& centres,
            const std::array<double, 4>& ringTimes)
{
    Resonator r1 (centres[0] * m, ringTimes[0]), r2 (centres[1], ringTimes[1]),
              r3 (centres[2] * m, ringTimes[2]), r4 (centres[3], ringTimes[3]);
    // The channel number serves as a phase in radians, so the two sides swell one radian apart.
    auto swell = lfo (swellRate, ch);
    double tickPhase = 0.0;

    renderSamples (rng, out, [&] (double, double w)
    {
        const auto e = 0.5 + 0.5 * swell.next();
        // With tickRate 55 the rate runs from 38.5 to 71.5 ticks per second as e goes from 0 to 1,
        // before the noise jitter.
        const auto rate = tickRate * (0.7 + 0.6 * e) * (1.0 + 0.15 * w);
        tickPhase += rate / renderSampleRate;

        double x = 0.0;
        if (tickPhase >= 1.0)
        {
            // Subtracting 1 rather than resetting to 0 keeps the overshoot, so the average tick
            // rate stays exact.
            tickPhase -= 1.0;
            x = (0.5 + 0.5 * draw (rng)) * e * e;
        }
        return r1.process (x) + 0.7 * r2.process (x) + 0.45 * r3.process (x) + 0.25 * r4.process (x);
    });
}

void gravel (juce::Random& rng, int ch, double m, std::vector<float>& out)
{
    Resonator r1 (600 * m, 0.01), r2 (1300, 0.008), r3 (2600 * m, 0.006), r4 (380, 0.012);
    constexpr double stepInterval = 0.55;  // one footstep every 0.55 s
    double crunch = 0.0;

    renderSamples (rng, out, [&] (double t, double)
    {
        // The offset makes the right channel's steps land 30 ms earlier than the left's.
        const auto sinceStep = std::fmod (t + 0.03 * ch, stepInterval);
        // The comparison holds for about one sample per interval, which restarts the envelope. It
        // then decays with a time constant of 5000 samples, leaving about 0.5 % when the next step
        // falls.
        crunch = sinceStep < 1.0 / renderSampleRate ? 0.9998 : crunch * 0.9998;

        const auto x = draw (rng) < 0.002 + 0.04 * crunch ? 2.0 * draw (rng) - 1.0 : 0.0;
        return r1.process (x) + 0.8 * r2.process (x) + 0.5 * r3.process (x) + 0.9 * r4.process (x);
    });
}

void wind (juce::Random& rng, int ch, double m, std::vector<float>& out)
{
    Resonator gustHigh (950 * m, 0.06), gustLow (400 * m, 0.08);
    OnePole lp (300);
    auto highSweep = lfo (0.34 * pi, 1.0), lowSweep = lfo (0.6 * pi), swell = lfo (0.22 * pi, ch);

    renderSamples (rng, out, [&] (double, double w)
    {
        // The centre sweeps between 450 and 1450 Hz, times m. It is set before process, so the
        // constructor's frequency never filters a sample.
        gustHigh.setFrequency ((950 + 500 * highSweep.next()) * m);
        gustLow.setFrequency ((400 + 260 * lowSweep.next()) * m);
        const auto gusts = 0.6 * lp.process (w) + 3 * gustLow.process (w) + 2 * gustHigh.process (w);
        return gusts * (0.55 + 0.45 * swell.next());
    });
}

void tape (juce::Random& rng, double m, std::vector<float>& out)
{
    Resonator r1 (1800 * m, 0.01);
    OnePole lp (3000);
    auto wow = lfo (1.4 * pi);
    // Neither hum depends on the channel, so both sides carry the same hum under differing noise.
    auto mains = hum (60), mainsThird = hum (180);

    renderSamples (rng, out, [&] (double, double w)
    {
        return 0.25 * (w - lp.process (w))
               + 1.5 * r1.process (w) * (0.75 + 0.25 * wow.next())
               + 0.04 * (mains.next() + 0.4 * mainsThird.next());
    });
}

void vinyl (juce::Random& rng, double m, std::vector<float>& out)
{
    Resonator popBody (3000 * m, 0.002);
    OnePole crackleLp (5000), rumbleLp (80);

    renderSamples (rng, out, [&] (double, double w)
    {
        // Pops must be drawn before crackles, since both share one generator. The chances give
        // about 24 pops and 480 crackles per second.
        const auto pop = draw (rng) < 0.0005 ? 4.0 * (2.0 * draw (rng) - 1.0) : 0.0;
        const auto crackle = draw (rng) < 0.01 ? 0.6 * (2.0 * draw (rng) - 1.0) : 0.0;
        return 0.4 * rumbleLp.process (w) + 3 * popBody.process (pop)
               + (crackle - crackleLp.process (crackle));
    });
}

void cassette (juce::Random& rng, double m, std::vector<float>& out)
{
    Resonator r1 (4000 * m, 0.0015), r2 (1500, 0.002);
    auto wow = lfo (0.8 * pi), flutter = lfo (12.6 * pi);
    double dropout = 0.0;

    renderSamples (rng, out, [&] (double, double w)
    {
        // A dropout starts about 2.4 times a second on average, cuts the hiss to about a fifth,
        // and recovers with a time constant of about 52 ms.
        dropout = draw (rng) < 0.00005 ? 0.9996 : dropout * 0.9996;
        const auto hiss = r2.process (w) + 2 * r1.process (w);
        return (1 - 0.8 * dropout) * hiss * (0.7 + 0.3 * wow.next() * flutter.next());
    });
}

void breath (juce::Random& rng, int ch, double m, std::vector<float>& out)
{
    Resonator r1 (650 * m, 0.012), r2 (1100, 0.01), r3 (2500 * m, 0.008);
    auto breathing = lfo (0.6 * pi, 0.5 * ch);
    auto tubeHum = hum (100);

    renderSamples (rng, out, [&] (double, double w)
    {
        const auto b = 0.5 + 0.5 * breathing.next();
        // Squaring b lengthens the quiet part of each breath. The hum is added outside this
        // envelope and so stays audible between breaths.
        const auto v = (r1.process (w) + 0.7 * r2.process (w) + 0.4 * r3.process (w)) * b * b;
        return 2 * v + 0.02 * tubeHum.next();
    });
}

void air (juce::Random& rng, int ch, std::vector<float>& out)
{
    OnePole lp (6000);
    auto drift = lfo (pi, ch);

    renderSamples (rng, out, [&] (double, double w)
    {
        return (w - lp.process (w)) * (0.8 + 0.2 * drift.next());
    });
}

void metal (juce::Random& rng, int ch, double m, std::vector<float>& out)
{
    Resonator r1 (1320 * m, 0.25), r2 (2870, 0.2), r3 (4410 * m, 0.15), r4 (6130, 0.12);
    // One scrape stroke every 0.9 s: the stroke envelope sin (pi * fmod (t', 0.9) / 0.9) with
    // t' = t + 0.05 ch is the magnitude of a sine of half that rate.
    constexpr double strokeInterval = 0.9;
    auto strokes = lfo (pi / strokeInterval, pi * 0.05 * ch / strokeInterval);
    double chatter = 0.0;

    renderSamples (rng, out, [&] (double, double w)
    {
        const auto e = std::abs (strokes.next());
        // The phase is accumulated because the rate moves between 35 and 60 Hz with the stroke;
        // computing it from t would make it jump.
        chatter += twoPi * (35 + 25 * e) / renderSampleRate;
        const auto x = w * e * (0.5 + 0.5 * std::sin (chatter));
        return r1.process (x) + 0.8 * r2.process (x) + 0.6 * r3.process (x) + 0.4 * r4.process (x);
    });
}

} // namespace

void renderTextureChannel (int row, int channel, std::vector<float>& out)
{
    // The channel offset of 7 is smaller than the row step of 131, so no two row and channel pairs
    // share a seed: row 0 uses 1520 and 1527, row 1 uses 1651 and 1658.
    juce::Random rng (row * 131 + 1520 + 7 * channel);
    const auto m = channel == 0 ? 1.0 : rightSpread;
    out.resize ((size_t) textureRenderLength);

    // Any row whose table entry is a texture needs a case here; the numbers are table positions.
    switch (row)
    {
        case 0:  leaves (rng, m, out); break;
        case 1:  pine (rng, m, out); break;
        case 2:  rain (rng, out); break;
        case 3:  creak (rng, channel, m, out, 55, 0.7 * pi, { 210, 470, 980, 1650 }, { 0.06, 0.05, 0.03, 0.02 }); break;
        case 4:  gravel (rng, channel, m, out); break;
        case 5:  wind (rng, channel, m, out); break;
        case 6:  tape (rng, m, out); break;
        case 7:  vinyl (rng, m, out); break;
        case 8:  cassette (rng, m, out); break;
        case 9:  breath (rng, channel, m, out); break;
        case 10: air (rng, channel, out); break;
        case 11: metal (rng, channel, m, out); break;
        case 14: creak (rng, channel, m, out, 22, 0.44 * pi, { 140, 330, 720, 1100 }, { 0.05, 0.04, 0.03, 0.02 }); break;
        default: jassertfalse; break;  // not a texture row
    }
}

void crossFadeLoop (std::vector<float>& samples)
{
    jassert (samples.size() >= (size_t) (loopLength + loopCrossFadeLength));

    for (size_t i = 0; i < (size_t) loopCrossFadeLength; ++i)
    {
        const auto fadeIn = (double) i / loopCrossFadeLength;
        // At i = 0 the result is the sample just after the loop end, so it continues from the last
        // loop sample. The squared weights sum to 1: at i = 600 they are 0.5 and 0.866. The tail
        // is only read, so working in place is fine.
        samples[i] = (float) (std::sqrt (fadeIn) * samples[i]
                              + std::sqrt (1.0 - fadeIn) * samples[(size_t) loopLength + i]);
    }
    samples.resize ((size_t) loopLength);  // keeps the capacity: no second allocation
}

void renderTexture (int row, std::vector<float>& left, std::vector<float>& right)
{
    // Each channel is rendered and looped in place, in the vector that keeps it.
    const std::array<std::vector<float>*, 2> channels { &left, &right };
    std::array<double, 2> means {};
    double sumOfSquares = 0.0;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        auto& samples = *channels[ch];
        renderTextureChannel (row, (int) ch, samples);
        crossFadeLoop (samples);

        double sum = 0.0;
        for (auto x : samples)
            sum += x;
        // Taken after the cross-fade, because that changes the samples the loop keeps.
        means[ch] = sum / loopLength;

        for (auto x : samples)
        {
            const auto centred = x - means[ch];
            sumOfSquares += centred * centred;
        }
    }

    // Every texture sits at the same loudness; the soft clip tames the odd loud tick.
    const auto rms = std::sqrt (sumOfSquares / (2.0 * loopLength) + 1e-12);
    // One gain for both channels preserves their balance. The 1e-12 above keeps the divisor above
    // zero for a silent row.
    const auto gain = 0.2 / rms;
    constexpr double clipDrive = 1.2;

    for (size_t ch = 0; ch < 2; ++ch)
        for (auto& x : *channels[ch])
            x = (float) (std::tanh (clipDrive * gain * (x - means[ch])) / clipDrive);
}

// row must already lie within the table, as it is used as an index unchecked.
void renderRow (int row, std::array<std::vector<float>, 2>& loop, std::vector<float>& hit)
{
    const auto& info = textures[(size_t) row];

    if (info.isTexture())
        renderTexture (row, loop[0], loop[1]);
    else if (info.hit)
        renderHitRow (row, hit);
}

} // namespace synthesis

SoundBank::SoundBank()
{
    for (int row = 0; row < numTextures; ++row)
        synthesis::renderRow (row, loops[(size_t) row], hits[(size_t) row]);
}

// The constructor is private, which rules out make_shared, hence the plain new.
std::shared_ptr<const SoundBank> SoundBank::get()
{
    // A throwing initialiser leaves the static unset, so the next call builds again.
    static const std::shared_ptr<const SoundBank> bank (new SoundBank());
    return bank;
}

} // namespace tdr
