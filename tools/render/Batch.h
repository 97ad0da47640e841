#pragma once

// Several inputs in one call: every file of the inputs (folders give their audio files) becomes a
// render of its own, with its outputs named after it in the output folders. The processes share
// one sound library, built by the first render.

#include "tools/render/Renderer.h"

namespace tdr::render
{

struct BatchItem
{
    Options options;       // a single render: one input and a file for every output
    juce::String problem;  // why it cannot render at all (it is reported and skipped)
    juce::int64 weight = 1;  // samples to render, its share of the progress
};

// One item per input file, in the order given (a folder's files in name order). Creates the
// output folders. Returns an empty string, or why the batch cannot run at all.
juce::String planBatch (const Options& options, std::vector<BatchItem>& items);

struct BatchResult
{
    juce::File input;
    juce::String problem;  // empty when it rendered
    RenderReport report;
};

// Renders every item in turn. A failure is reported to `finished` like a success, and the rest
// still render; a cancel stops the batch after the render it interrupts. `progress` runs over
// the whole batch. Only `finished` sees each render's analysis; the results keep none.
std::vector<BatchResult> renderBatch (const std::vector<BatchItem>& items,
                                      std::function<void (const BatchResult&)> finished = {},
                                      std::function<void (double fraction)> progress = {},
                                      const std::atomic<bool>* cancel = nullptr);

} // namespace tdr::render
