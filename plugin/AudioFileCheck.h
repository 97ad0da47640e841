#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The formats Tindral reads: WAV, AIFF and FLAC. JUCE's basic formats add Ogg Vorbis, which the
// check below cannot vouch for and which is no format of ours.
void registerSupportedFormats (juce::AudioFormatManager& formats);

// JUCE's readers take a file's length from its header and hand back silence for frames the file
// does not hold, so a file cut off in a copy or a download would read as a whole one. True when
// every frame the header promises is really in the file, the last one whole; reads the file
// through once. Meant for the formats above.
bool holdsEveryFrame (juce::AudioFormatManager& formats, const juce::File& file);
