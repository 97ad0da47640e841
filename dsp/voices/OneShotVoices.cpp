// A layer's one-shot voices: up to three overlapping plays of a library hit or of the user's
// one-shot, each read at the layer's pitch.
#include "dsp/engine/Engine.h"

#include "dsp/core/Interpolation.h"
#include "dsp/library/SoundBank.h"
#include "dsp/voices/UserSample.h"

namespace tdr
{
namespace
{
constexpr int hitStereoOffset = 14;  // samples between the channels of a hit: its stereo image
} // namespace

void Engine::Layer::triggerHit (juce::Random& random) noexcept
{
    const int variant = (lastVariant + random.nextInt (3) + 1) % hitVariantCount;
    lastVariant = variant;
    voices[(size_t) nextVoice] = { 0.0, variant };
    nextVoice = (nextVoice + 1) % (int) voices.size();
}

float Engine::Layer::readHit (const SoundBank& library, int row, double rate, float& right) noexcept
{
    right = 0.0f;
    const auto& data = library.hits[(size_t) row];
    if (data.empty())
        return 0.0f;

    float left = 0.0f;
    for (auto& voice : voices)
    {
        if (voice.pos < 0.0)
            continue;
        const int i = (int) voice.pos;
        if (i > hitLength - 2)
        {
            voice.pos = -1.0;
            continue;
        }
        const float* variant = data.data() + (size_t) hitLength * (size_t) voice.hitVariant;
        // The right channel reads a whole number of samples earlier, so at the same fraction:
        // voice.pos - hitStereoOffset is exact, and so is its distance to the sample before it.
        const float frac = (float) (voice.pos - i);
        left += variant[i] + frac * (variant[i + 1] - variant[i]);
        if (i >= hitStereoOffset)
        {
            const float* earlier = variant + i - hitStereoOffset;
            right += earlier[0] + frac * (earlier[1] - earlier[0]);
        }
        voice.pos += rate;
    }
    return left;
}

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

} // namespace tdr
