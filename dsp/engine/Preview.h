#pragma once

#include <vector>

namespace tdr
{
// The small waveform the editor draws for a library sound: n points (row clamped to the library).
// Rendered rows are point-sampled from the shared bank (the first 0.5 s of a hit's first variant,
// the first second of a texture's left loop) and normalised to +-1. Synth rows are played by a
// private engine at 110 Hz under a fade, not normalised. Message thread only.
void renderPreview (int row, std::vector<float>& out, int n);
} // namespace tdr
