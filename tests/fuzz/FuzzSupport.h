#pragma once

// Shared by the fuzz targets: one processor per process (building the sound library takes a
// while), a scratch folder for inputs that arrive as files, and the checks every target makes
// after feeding the processor.
#include "plugin/PluginProcessor.h"

#include <cstddef>
#include <cstdint>

namespace fuzzsupport
{
// The process's processor, prepared for 48 kHz stereo, with its user files in the scratch folder.
TindralProcessor& processor();

// A folder of this process's own under the system's temporary folder.
juce::File scratchFolder();

// Writes a fuzz input to a file of the scratch folder.
juce::File writeInput (const juce::String& name, const uint8_t* data, size_t size);

// Aborts unless every parameter, and its value in the state, is finite and inside its range, and
// a collection with no block in flight leaves no retired one-shot beyond what the last block
// played.
void checkProcessor (TindralProcessor& p);

// Runs a few blocks of hits through the processor and aborts on a non-finite output sample.
void playBriefly (TindralProcessor& p);

// For LLVMFuzzerInitialize: builds the processor before the first input, so building the sound
// library does not count against that input's time. When TINDRAL_WRITE_SEEDS names a folder it
// writes the target's seed corpus there instead and exits.
int initialise (void (*writeSeeds) (const char* folder));
void writeSeed (const char* folder, const juce::String& name, const void* data, size_t size);
} // namespace fuzzsupport

// Each target aborts through this, so a broken expectation is a finding like a crash.
#define FUZZ_CHECK(condition)                                                                 \
    do                                                                                        \
    {                                                                                         \
        if (! (condition))                                                                    \
        {                                                                                     \
            fprintf (stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);   \
            abort();                                                                          \
        }                                                                                     \
    } while (false)
