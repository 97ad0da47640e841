#pragma once

#include <array>

namespace tdr
{

enum Category : int
{
    nature = 0,
    analog = 1,
    mech = 2,
    impact = 3,
    synthCategory = 4,
    perc = 5
};

// One sound of the library. A row's position in `textures` is the sound's number everywhere
// (parameter choice, bank index, preset fields), so the row order is part of the stored format.
struct TextureInfo
{
    const char* id;
    const char* name;
    int category;
    bool hit;     // one-shot rendered in four variants
    bool synth;   // played live by the synth voice, no rendered audio
    int root;     // MIDI note at the rendered speed, -1 when unpitched
    int variant;  // -1 for the designed rows 0..43, index within a generated family otherwise

    bool isTexture() const noexcept { return ! hit && ! synth; }
};

inline constexpr int numTextures = 176;
inline constexpr int numDesignedRows = 44;

extern const std::array<TextureInfo, numTextures> textures;

// Synth type played for a synth row: its variant for the generated family, else row - 24.
int synthType (int row) noexcept;

// Clamps a sound number into the table's range before it is used as an index.
int clampRow (int row) noexcept;

} // namespace tdr
