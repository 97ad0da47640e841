#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the FX page's live parts sit: the page paints them there and the refresh repaints them.
namespace fxPageLayout
{
inline const juce::Rectangle<float> scopeArea { 32.0f, 144.0f, 1056.0f, 176.0f };
inline const juce::Rectangle<int> scopeWithEdges = scopeArea.expanded (1.0f).toNearestIntEdges();
inline const juce::Rectangle<int> peakReadout { 940, 116, 150, 22 };
} // namespace fxPageLayout
