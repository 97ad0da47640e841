#pragma once

// The JSON report of a render: what went in, what was detected and how loud it all was.

#include "tools/render/Analysis.h"
#include "tools/render/Renderer.h"

namespace tdr::render
{

// Decibels of a linear level; null in the report for silence.
double decibels (float level);

juce::String reportJson (const Options& options, const Analysis& analysis);

} // namespace tdr::render
