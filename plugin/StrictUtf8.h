#pragma once

#include <cstddef>

// True when the bytes, up to the first zero byte or `size`, are UTF-8 in its one valid form:
// no overlong sequences, no surrogates, nothing past U+10FFFF and no sequence cut off. JUCE's own
// check lets the first three through, and what it then reads it writes back in a form no reader
// accepts, so everything stored is checked here before it is read.
bool isStrictUtf8 (const char* text, size_t size) noexcept;
