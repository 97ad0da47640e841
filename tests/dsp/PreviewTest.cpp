#include "dsp/library/LibraryTable.h"
#include "dsp/engine/Preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
float largestMagnitude (const std::vector<float>& v, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < to; ++i)
        m = std::max (m, std::abs (v[i]));
    return m;
}
} // namespace

TEST (Preview, RowsOutsideTheLibraryAreClamped)
{
    std::vector<float> low, first, high, last;
    tdr::renderPreview (-5, low, 256);
    tdr::renderPreview (0, first, 256);
    tdr::renderPreview (300, high, 256);
    tdr::renderPreview (tdr::numTextures - 1, last, 256);
    EXPECT_EQ (low, first);
    EXPECT_EQ (high, last);

    std::vector<float> none { 1.0f };
    tdr::renderPreview (3, none, 0);
    EXPECT_TRUE (none.empty());
}

TEST (Preview, RenderedRowsAreNormalisedPointSamples)
{
    for (const int row : { 0, 12, 40, 100 })
    {
        ASSERT_FALSE (tdr::textures[(size_t) row].synth);
        std::vector<float> points;
        tdr::renderPreview (row, points, 2048);
        ASSERT_EQ (points.size(), 2048u);
        EXPECT_NEAR (largestMagnitude (points, 0, points.size()), 1.0f, 1e-6f) << row;

        // A single point is the source's first sample, scaled to +-1 (or 0 when silent).
        std::vector<float> one;
        tdr::renderPreview (row, one, 1);
        ASSERT_EQ (one.size(), 1u);
        EXPECT_TRUE (one[0] == 0.0f || std::abs (std::abs (one[0]) - 1.0f) < 1e-6f) << one[0];
    }
}

TEST (Preview, SynthRowsPlayA110HzToneThatFades)
{
    const auto synthRow = (int) (std::find_if (tdr::textures.begin(), tdr::textures.end(), [] (const auto& t) { return t.synth; })
                                 - tdr::textures.begin());
    std::vector<float> points;
    tdr::renderPreview (synthRow, points, 2048);
    ASSERT_EQ (points.size(), 2048u);

    // 2048 points at 48 kHz are about 43 ms: a few periods of a tone at 110 Hz (or its octave).
    int upwardCrossings = 0;
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i - 1] < 0.0f && points[i] >= 0.0f)
            ++upwardCrossings;
    EXPECT_GE (upwardCrossings, 2);
    EXPECT_LE (upwardCrossings, 12);

    // The voice itself does not depend on the length; the fade reaches exp(-2.5) at the end.
    std::vector<float> longer;
    tdr::renderPreview (synthRow, longer, 4096);
    for (size_t i = 0; i < points.size(); i += 97)
    {
        const float voice = points[i] / std::exp (-2.5f * (float) i / 2048.0f);
        const float sameVoice = longer[i] / std::exp (-2.5f * (float) i / 4096.0f);
        EXPECT_NEAR (voice, sameVoice, 1e-4f) << i;
    }

    std::vector<float> again;
    tdr::renderPreview (synthRow, again, 2048);
    EXPECT_EQ (points, again);
}
