#pragma once
// Small helpers the renderer's pieces share: numbers as text and the files the outputs go to.
#include "tools/render/Renderer.h"

#include <utility>
#include <vector>

namespace tdr::render
{

// Whole text must be a number; rejects "", "12abc", "nan" and "inf".
bool parseNumber (const juce::String& text, double& result);
bool parseWholeNumber (const juce::String& text, int& result);

// 80 -> "80", 0.25 -> "0.25", -0.1 -> "-0.1"
juce::String formatNumber (double value);

// A path as given on the command line, relative ones taken from the working folder.
juce::File fileFromArgument (const juce::String& path);

// Whether two paths name the same file, also through a link or another spelling.
bool isSameFile (const juce::File& a, const juce::File& b);

// Every output asked for, "-o" first, with the option that names it.
std::vector<std::pair<juce::String, juce::File>> requestedOutputs (const Options& options);

} // namespace tdr::render
