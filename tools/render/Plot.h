#pragma once

// A picture of a render: the input and the output over time on a decibel scale with the
// threshold, the hits with their velocities, and the tracked pitch and notes on a note axis.
// Drawn into an image, so no display is needed.

#include "tools/render/Analysis.h"

#include <juce_graphics/juce_graphics.h>

namespace tdr::render
{

inline constexpr int plotWidth = 1600;
inline constexpr int plotHeight = 900;

juce::Image drawPlot (const Analysis& analysis, const juce::String& title, const juce::String& subtitle,
                      int width = plotWidth, int height = plotHeight);

// The plot as PNG bytes.
juce::MemoryBlock plotPng (const Analysis& analysis, const juce::String& title, const juce::String& subtitle);

} // namespace tdr::render
