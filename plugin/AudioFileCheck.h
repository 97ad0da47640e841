#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// JUCE's readers take a file's length from its header and hand back silence for frames the file
// does not hold, so a file cut off in a copy or a download would read as a whole one. True when
// every frame the header promises is really in the file; reads the file through once.
bool holdsEveryFrame (juce::AudioFormatManager& formats, const juce::File& file);
