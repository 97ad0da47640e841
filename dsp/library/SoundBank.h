#pragma once

#include "dsp/library/LibraryTable.h"
#include "dsp/library/SynthesisKit.h"

#include <array>
#include <memory>
#include <vector>

namespace tdr
{

// The rendered library: every texture loop and hit variant, synthesised once per process and
// shared read-only by every engine and by the preview renderer. Indexed by row number.
class SoundBank
{
public:
    // Builds the bank on the first call (on the calling thread; a concurrent caller waits) and
    // returns a new reference to the same bank afterwards. A function-local static keeps one
    // reference, so the bank lives until the process ends. If the build runs out of memory the
    // exception propagates, nothing is kept, and the next call builds again.
    static std::shared_ptr<const SoundBank> get();

    // Texture rows: left and right loop of loopLength samples each. Empty for other rows.
    std::array<std::array<std::vector<float>, 2>, numTextures> loops;

    // Hit rows: hitVariantCount mono variants of hitLength samples, variant k at hitLength * k.
    // Empty for other rows.
    std::array<std::vector<float>, numTextures> hits;

    SoundBank (const SoundBank&) = delete;
    SoundBank& operator= (const SoundBank&) = delete;

private:
    SoundBank();
};

namespace synthesis
{

// A texture channel is rendered a little longer than its loop so that the loop's start can be
// cross-faded with what follows its end.
inline constexpr int loopCrossFadeLength = 2400;  // 50 ms
inline constexpr int textureRenderLength = loopLength + loopCrossFadeLength * 2;  // 3.05 s

// The raw samples of one channel (0 left, 1 right) of a texture row, textureRenderLength long.
void renderTextureChannel (int row, int channel, std::vector<float>& out);

// Turns a raw channel into its loop, in place: the first loopLength samples, with the start
// cross-faded (equal power) against the samples that follow the loop end, so that the loop
// wraps without a seam.
void crossFadeLoop (std::vector<float>& samples);

// A whole texture row: both channels looped, mean-free, normalised to a joint RMS of 0.2 and
// soft-clipped. left and right end up loopLength long.
void renderTexture (int row, std::vector<float>& left, std::vector<float>& right);

// Renders one row into its bank slots: a texture's two loops or a hit's variants. Synth rows
// stay empty. The bank's construction runs this for every row in table order.
void renderRow (int row, std::array<std::vector<float>, 2>& loop, std::vector<float>& hit);

} // namespace synthesis
} // namespace tdr
