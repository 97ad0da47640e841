// Accuracy of every pitch mode over its note range at 48 kHz, with the layer detector running as
// in the layer path. Prints a table; asserts only loose bounds.
#include "tests/dsp/PitchTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdio>

using namespace tdr;
using namespace tdr::pitchtest;
using Kind = TrackerRig::Kind;

namespace
{
struct Mode
{
    const char* name;
    Kind kind;
    int pitchMode;
    double lockCents;  // "locked" means within this many cents
    double lowHz, highHz;  // where the mode is expected to work
};

struct Measurement
{
    double medianCents = 0.0;  // median |error| over the last 0.3 s of the note
    double lockMs = -1.0;      // from the onset until the pitch stays within the lock tolerance
};

// A previous note 7 semitones away, a rest, then the measured note, each starting with a hit.
Measurement measure (const Mode& mode, Shape shape, int note)
{
    const double sr = 48000;
    const double hz = noteToHz (note);
    const double previous = noteToHz (note >= 40 ? note - 7 : note + 7);
    const double rest = 0.15, length = 0.6;
    const auto signal = tone (sr, 0.4, steady (previous), shape) + silence (sr, rest) + tone (sr, length, steady (hz), shape);

    Params params;
    params.layerMode = true;
    params.pitchMode = mode.pitchMode;
    const auto run = runWithDetector (sr, mode.kind, params, signal);

    const size_t onsetBlock = (size_t) ((0.4 + rest) * sr) / (size_t) run.block;
    std::vector<double> errors;
    for (size_t b = onsetBlock; b < run.pitch.size(); ++b)
        errors.push_back (std::abs (cents (hz, run.pitch[b])));

    Measurement m;
    size_t lock = errors.size();
    while (lock > 0 && errors[lock - 1] <= mode.lockCents)
        --lock;
    if (lock < errors.size())
        m.lockMs = 1000.0 * (double) ((lock + 1) * (size_t) run.block) / sr;

    std::vector<double> tail (errors.end() - (ptrdiff_t) (0.3 * sr / run.block), errors.end());
    std::nth_element (tail.begin(), tail.begin() + (ptrdiff_t) tail.size() / 2, tail.end());
    m.medianCents = tail[tail.size() / 2];
    return m;
}

namespace
{
template <typename... Args>
void print (const char* format, Args... args)
{
    if (std::getenv ("TINDRAL_PRINT_ACCURACY") != nullptr)
        std::printf (format, args...);
}
} // namespace

// Set TINDRAL_PRINT_ACCURACY=1 to see the whole table.
TEST (PitchAccuracy, TrackersLockAccuratelyAcrossTheirRange)
{
    const Mode modes[] {
        { "classic path", Kind::classic, 0, 10.0, 51.0, 950.0 },
        { "classic layers", Kind::classicForLayers, 0, 10.0, 51.0, 950.0 },
        { "GLIDE", Kind::v2, 1, 25.0, 45.0, 1133.0 },
        { "NOTES", Kind::v2, 2, 10.0, 45.0, 1133.0 },
    };
    const int notes[] { 30, 32, 36, 40, 45, 50, 55, 57, 60, 65, 70, 75, 79, 81, 83, 85 };

    print ("\nPitch accuracy at 48 kHz: median |error| in cents once locked / ms from the onset to lock\n"
                 "(lock = stays within 10 cents, GLIDE 25 cents; '-' = never locks)\n\n");
    print ("note      Hz ");
    for (const auto& mode : modes)
        print ("| %-21s", mode.name);
    print ("\n             ");
    for (size_t i = 0; i < std::size (modes); ++i)
        print ("| %-10s %-10s", "pure", "rich");
    print ("\n");

    struct Cell
    {
        const Mode* mode;
        Shape shape;
        double hz;
        Measurement m;
    };
    std::vector<Cell> cells;
    for (int note : notes)
    {
        const double hz = noteToHz (note);
        print ("%4d %7.1f ", note, hz);
        for (const auto& mode : modes)
        {
            print ("|");
            for (Shape shape : { Shape::pure, Shape::rich })
            {
                const auto m = measure (mode, shape, note);
                cells.push_back ({ &mode, shape, hz, m });
                char text[32];
                if (m.lockMs < 0.0)
                    std::snprintf (text, sizeof (text), "%.0f/-", m.medianCents);
                else
                    std::snprintf (text, sizeof (text), "%.1f/%.0f", m.medianCents, m.lockMs);
                print (" %-10s", text);
            }
        }
        print ("\n");
    }
    print ("\n");

    // Loose bounds where each mode is meant to work. Short periods at the decimated rate leave a
    // bias of up to about 12 cents on harmonic-rich tones from the parabolic interpolation.
    for (const auto& c : cells)
    {
        if (c.hz < c.mode->lowHz || c.hz > c.mode->highHz)
            continue;
        const auto where = std::string (c.mode->name) + " " + shapeName (c.shape) + " " + std::to_string (c.hz) + " Hz";
        EXPECT_LT (c.m.medianCents, 15.0) << where;
        ASSERT_GE (c.m.lockMs, 0.0) << where;
        if (c.m.medianCents < 0.5 * c.mode->lockCents)
        {
            EXPECT_LT (c.m.lockMs, 150.0) << where;
        }
    }
}
} // namespace
