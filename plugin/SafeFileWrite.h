#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Writing a user's file so that a failed write never costs them the file they had. The content goes
// to a temporary file beside the target; every write, the flush and the size on disk are checked
// (a full disk or a quota can cut a write short without an error), and only a complete copy is ever
// swapped in. JUCE's File::replaceWithText and replaceWithData swap in whatever they managed to
// write, so user files go through here instead.

// A complete copy of the data in a temporary file beside the target, ready to be swapped in with
// overwriteTargetFileWithTemporary(); nullptr, with nothing left behind, when writing it failed.
std::unique_ptr<juce::TemporaryFile> writeBesideTarget (const juce::File& target, const void* data, size_t size);

// Replaces the target with the data, creating its folder if needed. False, with the target as it
// was, when anything fails.
bool replaceFileSafely (const juce::File& target, const void* data, size_t size);
bool replaceFileSafely (const juce::File& target, const juce::String& text);
