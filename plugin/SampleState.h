#pragma once

#include "dsp/voices/UserSample.h"

#include <juce_core/juce_core.h>

#include <memory>

// The stored form of a user one-shot inside the project state: a little-endian blob (magic,
// frame count, sample rate, then channel 0 and channel 1 as floats) in JUCE's base-64 text.
namespace sampleblob
{
inline constexpr juce::uint32 magic = 0x54445331;  // "TDS1"
inline constexpr int headerBytes = 16;
inline constexpr double minRate = 8000.0;
inline constexpr double maxRate = 192000.0;
inline constexpr double maxSeconds = 5.0;
inline constexpr int maxTextLength = 12000000;  // bounds the work a damaged state can cause

juce::String encode (const tdr::UserSample& sample);

// Null for anything that is not a valid stored one-shot (every value finite and within +-1).
std::unique_ptr<tdr::UserSample> decode (const juce::String& text);
} // namespace sampleblob

// "sample0" .. "sample2" and "sample0Name" .. "sample2Name" on the state's root; layers 0-based.
juce::Identifier sampleKey (int layer);
juce::Identifier sampleNameKey (int layer);
