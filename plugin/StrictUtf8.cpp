#include "plugin/StrictUtf8.h"

bool isStrictUtf8 (const char* text, size_t size) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    for (size_t i = 0; i < size && bytes[i] != 0;)
    {
        const unsigned lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The lead byte gives the length, and the smallest code point that needs that length.
        size_t following = 0;
        unsigned codePoint = 0, smallest = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
            following = 1, codePoint = lead & 0x1f, smallest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            following = 2, codePoint = lead & 0x0f, smallest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            following = 3, codePoint = lead & 0x07, smallest = 0x10000;
        else
            return false;  // a continuation byte, an overlong lead (C0, C1) or past U+10FFFF

        if (size - i <= following)
            return false;
        for (size_t k = 1; k <= following; ++k)
        {
            const unsigned next = bytes[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += following + 1;
    }
    return true;
}
