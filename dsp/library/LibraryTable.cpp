/*
 * Holds the catalogue of library sounds as one constant array indexed by row, plus two helpers for
 * rows that come from callers. The two flags decide how a row is produced: hit rows are one-shots
 * rendered by renderHitRow, synth rows are played by the engine with the type from synthType, and
 * rows with neither flag are textures; no row sets both. A root of -1 means no pitch, and a
 * variant of -1 marks a designed row. For generated hits, category, root and variant are inputs to
 * the synthesis, so editing one changes the sound and not just its listing.
 */
#include "dsp/library/LibraryTable.h"

#include <algorithm>

namespace tdr
{

// Rows 0..43 are the designed sounds; rows 44..175 are the generated families
// (nature 44..61, analog 62..76, mech 77..91, impact 92..115, perc 116..151, synth 152..175).
// The row number is the sound's number in saved states and presets: never reorder or insert rows.
// The synth family's variants continue the synth types 0..7 of rows 24..31, so its id
// suffix is the variant minus 8.
//
//                id               name                category       hit    synth  root variant  row
const std::array<TextureInfo, numTextures> textures { {
    TextureInfo { "leaves",        "Crushed Leaves",   nature,        false, false,  -1,  -1 },  //   0
    TextureInfo { "pine",          "Pine Needles",     nature,        false, false,  -1,  -1 },  //   1
    TextureInfo { "rain",          "Glass Rain",       nature,        false, false,  -1,  -1 },  //   2
    TextureInfo { "bark",          "Wood Creak",       nature,        false, false,  -1,  -1 },  //   3
    TextureInfo { "gravel",        "Gravel Crunch",    nature,        false, false,  -1,  -1 },  //   4
    TextureInfo { "wind",          "Canyon Wind",      nature,        false, false,  -1,  -1 },  //   5
    TextureInfo { "tape",          "Oxide Tape",       analog,        false, false,  -1,  -1 },  //   6
    TextureInfo { "vinyl",         "Vinyl Dust",       analog,        false, false,  -1,  -1 },  //   7
    TextureInfo { "cassette",      "Warped Cassette",  analog,        false, false,  -1,  -1 },  //   8
    TextureInfo { "breath",        "Tube Breath",      analog,        false, false,  -1,  -1 },  //   9
    TextureInfo { "air",           "Crisp Air",        analog,        false, false,  -1,  -1 },  //  10
    TextureInfo { "metal",         "Metal Scrape",     mech,          false, false,  -1,  -1 },  //  11
    TextureInfo { "keys",          "Felt Key Thump",   mech,          true,  false,  42,  -1 },  //  12
    TextureInfo { "coin",          "Coin Ring",        mech,          true,  false,  98,  -1 },  //  13
    TextureInfo { "leather",       "Leather Creak",    mech,          false, false,  -1,  -1 },  //  14
    TextureInfo { "kalimba",       "Tin Tine",         mech,          true,  false,  75,  -1 },  //  15
    TextureInfo { "wood",          "Wood Knock",       impact,        true,  false,  54,  -1 },  //  16
    TextureInfo { "fork",          "Fork Clink",       impact,        true,  false, 104,  -1 },  //  17
    TextureInfo { "glass",         "Glass Tap",        impact,        true,  false,  90,  -1 },  //  18
    TextureInfo { "ceramic",       "Ceramic Cup",      impact,        true,  false,  83,  -1 },  //  19
    TextureInfo { "chain",         "Chain Rattle",     impact,        true,  false,  -1,  -1 },  //  20
    TextureInfo { "paper",         "Paper Crumple",    impact,        true,  false,  -1,  -1 },  //  21
    TextureInfo { "bamboo",        "Bamboo Clack",     impact,        true,  false,  72,  -1 },  //  22
    TextureInfo { "click",         "Snap Click",       impact,        true,  false,  -1,  -1 },  //  23
    TextureInfo { "sub",           "Sub Sine",         synthCategory, false, true,   60,  -1 },  //  24
    TextureInfo { "saw",           "Soft Saw",         synthCategory, false, true,   60,  -1 },  //  25
    TextureInfo { "square",        "Hollow Square",    synthCategory, false, true,   60,  -1 },  //  26
    TextureInfo { "fmglass",       "FM Glass",         synthCategory, false, true,   60,  -1 },  //  27
    TextureInfo { "fmbell",        "FM Bell",          synthCategory, false, true,   60,  -1 },  //  28
    TextureInfo { "organ",         "Drawbar Organ",    synthCategory, false, true,   60,  -1 },  //  29
    TextureInfo { "pad",           "Detuned Pad",      synthCategory, false, true,   60,  -1 },  //  30
    TextureInfo { "string",        "Plucked String",   synthCategory, false, true,   60,  -1 },  //  31
    TextureInfo { "cow808",        "Cowbell 808",      perc,          true,  false,  73,  -1 },  //  32
    TextureInfo { "cowlow",        "Cowbell Low",      perc,          true,  false,  68,  -1 },  //  33
    TextureInfo { "cowreal",       "Cowbell Real",     perc,          true,  false,  74,  -1 },  //  34
    TextureInfo { "agogohi",       "Agogo High",       perc,          true,  false,  84,  -1 },  //  35
    TextureInfo { "agogolo",       "Agogo Low",        perc,          true,  false,  79,  -1 },  //  36
    TextureInfo { "clave",         "Clave",            perc,          true,  false,  99,  -1 },  //  37
    TextureInfo { "woodblk",       "Woodblock",        perc,          true,  false,  81,  -1 },  //  38
    TextureInfo { "triangle",      "Triangle",         perc,          true,  false, 106,  -1 },  //  39
    TextureInfo { "tamb",          "Tambourine",       perc,          true,  false,  -1,  -1 },  //  40
    TextureInfo { "timbale",       "Timbale",          perc,          true,  false,  66,  -1 },  //  41
    TextureInfo { "bongo",         "Bongo",            perc,          true,  false,  68,  -1 },  //  42
    TextureInfo { "shaker",        "Shaker",           perc,          true,  false,  -1,  -1 },  //  43
    TextureInfo { "new_nature_0",  "Seed Crack",       nature,        true,  false,  60,   0 },  //  44
    TextureInfo { "new_nature_1",  "Twig Tick",        nature,        true,  false,  60,   1 },  //  45
    TextureInfo { "new_nature_2",  "Acorn Drop",       nature,        true,  false,  72,   2 },  //  46
    TextureInfo { "new_nature_3",  "Pebble Tap",       nature,        true,  false,  60,   3 },  //  47
    TextureInfo { "new_nature_4",  "Dry Leaf Snap",    nature,        true,  false,  60,   4 },  //  48
    TextureInfo { "new_nature_5",  "Reed Flick",       nature,        true,  false,  72,   5 },  //  49
    TextureInfo { "new_nature_6",  "Water Pop",        nature,        true,  false,  60,   6 },  //  50
    TextureInfo { "new_nature_7",  "Ice Chip",         nature,        true,  false,  60,   7 },  //  51
    TextureInfo { "new_nature_8",  "Shell Knock",      nature,        true,  false,  72,   8 },  //  52
    TextureInfo { "new_nature_9",  "Sand Puff",        nature,        true,  false,  -1,   9 },  //  53
    TextureInfo { "new_nature_10", "Bark Chip",        nature,        true,  false,  60,  10 },  //  54
    TextureInfo { "new_nature_11", "Pinecone Tick",    nature,        true,  false,  72,  11 },  //  55
    TextureInfo { "new_nature_12", "Nut Shell",        nature,        true,  false,  60,  12 },  //  56
    TextureInfo { "new_nature_13", "Stone Skim",       nature,        true,  false,  60,  13 },  //  57
    TextureInfo { "new_nature_14", "Branch Clack",     nature,        true,  false,  72,  14 },  //  58
    TextureInfo { "new_nature_15", "Droplet Ping",     nature,        true,  false,  60,  15 },  //  59
    TextureInfo { "new_nature_16", "Grain Scatter",    nature,        true,  false,  -1,  16 },  //  60
    TextureInfo { "new_nature_17", "Cork Pop",         nature,        true,  false,  72,  17 },  //  61
    TextureInfo { "new_analog_0",  "Tape Splice",      analog,        true,  false,  -1,   0 },  //  62
    TextureInfo { "new_analog_1",  "Vinyl Tick",       analog,        true,  false,  -1,   1 },  //  63
    TextureInfo { "new_analog_2",  "Tube Ping",        analog,        true,  false,  72,   2 },  //  64
    TextureInfo { "new_analog_3",  "Cassette Stop",    analog,        true,  false,  60,   3 },  //  65
    TextureInfo { "new_analog_4",  "Reel Knock",       analog,        true,  false,  60,   4 },  //  66
    TextureInfo { "new_analog_5",  "Static Pop",       analog,        true,  false,  -1,   5 },  //  67
    TextureInfo { "new_analog_6",  "Circuit Click",    analog,        true,  false,  60,   6 },  //  68
    TextureInfo { "new_analog_7",  "Transformer Thud", analog,        true,  false,  60,   7 },  //  69
    TextureInfo { "new_analog_8",  "Magnetic Snap",    analog,        true,  false,  72,   8 },  //  70
    TextureInfo { "new_analog_9",  "Dial Tick",        analog,        true,  false,  60,   9 },  //  71
    TextureInfo { "new_analog_10", "Valve Tap",        analog,        true,  false,  60,  10 },  //  72
    TextureInfo { "new_analog_11", "Switch Pop",       analog,        true,  false,  72,  11 },  //  73
    TextureInfo { "new_analog_12", "Radio Chip",       analog,        true,  false,  60,  12 },  //  74
    TextureInfo { "new_analog_13", "Capacitor Ping",   analog,        true,  false,  60,  13 },  //  75
    TextureInfo { "new_analog_14", "Tape Tab",         analog,        true,  false,  -1,  14 },  //  76
    TextureInfo { "new_mech_0",    "Key Release",      mech,          true,  false,  60,   0 },  //  77
    TextureInfo { "new_mech_1",    "Relay Click",      mech,          true,  false,  60,   1 },  //  78
    TextureInfo { "new_mech_2",    "Latch Snap",       mech,          true,  false,  72,   2 },  //  79
    TextureInfo { "new_mech_3",    "Bolt Tap",         mech,          true,  false,  60,   3 },  //  80
    TextureInfo { "new_mech_4",    "Spring Tick",      mech,          true,  false,  60,   4 },  //  81
    TextureInfo { "new_mech_5",    "Gear Knock",       mech,          true,  false,  72,   5 },  //  82
    TextureInfo { "new_mech_6",    "Typebar Hit",      mech,          true,  false,  60,   6 },  //  83
    TextureInfo { "new_mech_7",    "Cable Plug",       mech,          true,  false,  60,   7 },  //  84
    TextureInfo { "new_mech_8",    "Ratchet Flick",    mech,          true,  false,  -1,   8 },  //  85
    TextureInfo { "new_mech_9",    "Button Click",     mech,          true,  false,  60,   9 },  //  86
    TextureInfo { "new_mech_10",   "Zip Tooth",        mech,          true,  false,  -1,  10 },  //  87
    TextureInfo { "new_mech_11",   "Lock Pin",         mech,          true,  false,  72,  11 },  //  88
    TextureInfo { "new_mech_12",   "Bearing Drop",     mech,          true,  false,  60,  12 },  //  89
    TextureInfo { "new_mech_13",   "Clock Tack",       mech,          true,  false,  60,  13 },  //  90
    TextureInfo { "new_mech_14",   "Lever Thump",      mech,          true,  false,  72,  14 },  //  91
    TextureInfo { "new_impact_0",  "Oak Rim",          impact,        true,  false,  60,   0 },  //  92
    TextureInfo { "new_impact_1",  "Maple Tip",        impact,        true,  false,  60,   1 },  //  93
    TextureInfo { "new_impact_2",  "Walnut Knock",     impact,        true,  false,  72,   2 },  //  94
    TextureInfo { "new_impact_3",  "Hollow Log",       impact,        true,  false,  60,   3 },  //  95
    TextureInfo { "new_impact_4",  "Glass Chip",       impact,        true,  false,  60,   4 },  //  96
    TextureInfo { "new_impact_5",  "Crystal Tick",     impact,        true,  false,  72,   5 },  //  97
    TextureInfo { "new_impact_6",  "Bottle Lip",       impact,        true,  false,  60,   6 },  //  98
    TextureInfo { "new_impact_7",  "Porcelain Rim",    impact,        true,  false,  60,   7 },  //  99
    TextureInfo { "new_impact_8",  "Clay Pot",         impact,        true,  false,  72,   8 },  // 100
    TextureInfo { "new_impact_9",  "Metal Tack",       impact,        true,  false,  60,   9 },  // 101
    TextureInfo { "new_impact_10", "Steel Pin",        impact,        true,  false,  60,  10 },  // 102
    TextureInfo { "new_impact_11", "Copper Tap",       impact,        true,  false,  72,  11 },  // 103
    TextureInfo { "new_impact_12", "Aluminium Tick",   impact,        true,  false,  60,  12 },  // 104
    TextureInfo { "new_impact_13", "Chain Link",       impact,        true,  false,  60,  13 },  // 105
    TextureInfo { "new_impact_14", "Paper Tear",       impact,        true,  false,  -1,  14 },  // 106
    TextureInfo { "new_impact_15", "Card Flick",       impact,        true,  false,  60,  15 },  // 107
    TextureInfo { "new_impact_16", "Bamboo Tip",       impact,        true,  false,  60,  16 },  // 108
    TextureInfo { "new_impact_17", "Finger Snap",      impact,        true,  false,  72,  17 },  // 109
    TextureInfo { "new_impact_18", "Palm Click",       impact,        true,  false,  60,  18 },  // 110
    TextureInfo { "new_impact_19", "Brush Tap",        impact,        true,  false,  -1,  19 },  // 111
    TextureInfo { "new_impact_20", "Rubber Knock",     impact,        true,  false,  72,  20 },  // 112
    TextureInfo { "new_impact_21", "Felt Mallet",      impact,        true,  false,  60,  21 },  // 113
    TextureInfo { "new_impact_22", "Coin Edge",        impact,        true,  false,  60,  22 },  // 114
    TextureInfo { "new_impact_23", "Tin Pop",          impact,        true,  false,  72,  23 },  // 115
    TextureInfo { "new_perc_0",    "Sub Knock",        perc,          true,  false,  48,   0 },  // 116
    TextureInfo { "new_perc_1",    "Dry Kick",         perc,          true,  false,  48,   1 },  // 117
    TextureInfo { "new_perc_2",    "Muted Kick",       perc,          true,  false,  48,   2 },  // 118
    TextureInfo { "new_perc_3",    "Rim Tight",        perc,          true,  false,  60,   3 },  // 119
    TextureInfo { "new_perc_4",    "Rim Hollow",       perc,          true,  false,  60,   4 },  // 120
    TextureInfo { "new_perc_5",    "Rim Bright",       perc,          true,  false,  72,   5 },  // 121
    TextureInfo { "new_perc_6",    "Clap Pin",         perc,          true,  false,  -1,   6 },  // 122
    TextureInfo { "new_perc_7",    "Clap Short",       perc,          true,  false,  -1,   7 },  // 123
    TextureInfo { "new_perc_8",    "Clap Wide",        perc,          true,  false,  -1,   8 },  // 124
    TextureInfo { "new_perc_9",    "Snare Tick",       perc,          true,  false,  -1,   9 },  // 125
    TextureInfo { "new_perc_10",   "Snare Brush",      perc,          true,  false,  -1,  10 },  // 126
    TextureInfo { "new_perc_11",   "Snare Tight",      perc,          true,  false,  -1,  11 },  // 127
    TextureInfo { "new_perc_12",   "Hat Pin",          perc,          true,  false,  -1,  12 },  // 128
    TextureInfo { "new_perc_13",   "Hat Short",        perc,          true,  false,  -1,  13 },  // 129
    TextureInfo { "new_perc_14",   "Hat Metal",        perc,          true,  false,  -1,  14 },  // 130
    TextureInfo { "new_perc_15",   "Shaker Seed",      perc,          true,  false,  -1,  15 },  // 131
    TextureInfo { "new_perc_16",   "Shaker Sand",      perc,          true,  false,  -1,  16 },  // 132
    TextureInfo { "new_perc_17",   "Shaker Bright",    perc,          true,  false,  -1,  17 },  // 133
    TextureInfo { "new_perc_18",   "Tamb Tick",        perc,          true,  false,  60,  18 },  // 134
    TextureInfo { "new_perc_19",   "Tamb Dry",         perc,          true,  false,  60,  19 },  // 135
    TextureInfo { "new_perc_20",   "Tamb Soft",        perc,          true,  false,  72,  20 },  // 136
    TextureInfo { "new_perc_21",   "Clave Tip",        perc,          true,  false,  60,  21 },  // 137
    TextureInfo { "new_perc_22",   "Clave Deep",       perc,          true,  false,  60,  22 },  // 138
    TextureInfo { "new_perc_23",   "Clave Double",     perc,          true,  false,  72,  23 },  // 139
    TextureInfo { "new_perc_24",   "Bongo Tip",        perc,          true,  false,  60,  24 },  // 140
    TextureInfo { "new_perc_25",   "Bongo Slap",       perc,          true,  false,  60,  25 },  // 141
    TextureInfo { "new_perc_26",   "Conga Mute",       perc,          true,  false,  72,  26 },  // 142
    TextureInfo { "new_perc_27",   "Conga Pop",        perc,          true,  false,  60,  27 },  // 143
    TextureInfo { "new_perc_28",   "Timbale Rim",      perc,          true,  false,  60,  28 },  // 144
    TextureInfo { "new_perc_29",   "Timbale Shell",    perc,          true,  false,  72,  29 },  // 145
    TextureInfo { "new_perc_30",   "Agogo Pin",        perc,          true,  false,  60,  30 },  // 146
    TextureInfo { "new_perc_31",   "Agogo Mute",       perc,          true,  false,  60,  31 },  // 147
    TextureInfo { "new_perc_32",   "Bell Tip",         perc,          true,  false,  72,  32 },  // 148
    TextureInfo { "new_perc_33",   "Bell Soft",        perc,          true,  false,  60,  33 },  // 149
    TextureInfo { "new_perc_34",   "Triangle Mute",    perc,          true,  false,  60,  34 },  // 150
    TextureInfo { "new_perc_35",   "Triangle Tick",    perc,          true,  false,  72,  35 },  // 151
    TextureInfo { "new_synth_0",   "Sine Pluck",       synthCategory, false, true,   60,   8 },  // 152
    TextureInfo { "new_synth_1",   "Triangle Pluck",   synthCategory, false, true,   60,   9 },  // 153
    TextureInfo { "new_synth_2",   "Warm Saw Stab",    synthCategory, false, true,   60,  10 },  // 154
    TextureInfo { "new_synth_3",   "Square Pin",       synthCategory, false, true,   60,  11 },  // 155
    TextureInfo { "new_synth_4",   "FM Pearl",         synthCategory, false, true,   60,  12 },  // 156
    TextureInfo { "new_synth_5",   "FM Tine",          synthCategory, false, true,   60,  13 },  // 157
    TextureInfo { "new_synth_6",   "FM Wood",          synthCategory, false, true,   60,  14 },  // 158
    TextureInfo { "new_synth_7",   "FM Water",         synthCategory, false, true,   60,  15 },  // 159
    TextureInfo { "new_synth_8",   "Additive Key",     synthCategory, false, true,   60,  16 },  // 160
    TextureInfo { "new_synth_9",   "Hollow Key",       synthCategory, false, true,   60,  17 },  // 161
    TextureInfo { "new_synth_10",  "Soft EP",          synthCategory, false, true,   60,  18 },  // 162
    TextureInfo { "new_synth_11",  "Bright EP",        synthCategory, false, true,   60,  19 },  // 163
    TextureInfo { "new_synth_12",  "Sub Punch",        synthCategory, false, true,   60,  20 },  // 164
    TextureInfo { "new_synth_13",  "Sine Click",       synthCategory, false, true,   60,  21 },  // 165
    TextureInfo { "new_synth_14",  "Pulse Pluck",      synthCategory, false, true,   60,  22 },  // 166
    TextureInfo { "new_synth_15",  "Reed Stab",        synthCategory, false, true,   60,  23 },  // 167
    TextureInfo { "new_synth_16",  "Glassy Drop",      synthCategory, false, true,   60,  24 },  // 168
    TextureInfo { "new_synth_17",  "Chime Pin",        synthCategory, false, true,   60,  25 },  // 169
    TextureInfo { "new_synth_18",  "Round Bass",       synthCategory, false, true,   60,  26 },  // 170
    TextureInfo { "new_synth_19",  "Rubber Bass",      synthCategory, false, true,   60,  27 },  // 171
    TextureInfo { "new_synth_20",  "Tiny Organ",       synthCategory, false, true,   60,  28 },  // 172
    TextureInfo { "new_synth_21",  "Air Pluck",        synthCategory, false, true,   60,  29 },  // 173
    TextureInfo { "new_synth_22",  "String Pin",       synthCategory, false, true,   60,  30 },  // 174
    TextureInfo { "new_synth_23",  "Resonant Zap",     synthCategory, false, true,   60,  31 },  // 175
} };

// Translates a library row into the number of the engine's synth sound, 0 to 31 without gaps, even
// though the synth rows sit in two separate blocks of the table. Every other row, and every number
// outside the table, gives -1, so a caller may pass an unchecked row but has to handle that answer
// before using the result as a type.
int synthType (int row) noexcept
{
    // The order of the tests matters: evaluation stops at the first true one, so the table is read
    // with a row already known to be in range. Without the first test a negative row would turn
    // into a huge index in the cast. Rows 23 and 32, on either side of the designed synths, pass
    // both range tests and are turned away by the flag.
    if (row < 0 || row >= numTextures || ! textures[(size_t) row].synth)
        return -1;

    // The same column serves two purposes. In generated hits it feeds the recipe's formulas and
    // starts again from 0 in each family; in generated synth rows it is the synth type itself and
    // starts at 8.
    const auto variant = textures[(size_t) row].variant;
    // Designed synth rows carry -1 here and get their type from their position: row 24 gives 0,
    // row 27 gives 3 and row 31 gives 7. Generated ones state it: row 152 gives 8 and row 175
    // gives 31. The subtraction holds for rows 24 to 31 alone, so a synth row added anywhere else
    // needs an explicit variant, one that no other row uses if it is to have a sound of its own.
    return variant >= 0 ? variant : row - 24;
}

// Makes a row number usable as an index of the table: -5 becomes 0, 500 becomes 175, and rows in
// range come back unchanged. It says nothing about the kind of sound found there, so the flags
// still have to be checked afterwards, as renderPreview does. Where synthType reports a bad row
// with -1, this one quietly replaces it with the nearest end.
int clampRow (int row) noexcept
{
    // The upper bound is the last row, not the count, which would be one past the end of the
    // array. std::clamp returns a reference to one of its arguments, two of which are temporaries
    // here; returning int by value copies the result while they still exist, so the return type
    // must not become a reference.
    return std::clamp (row, 0, numTextures - 1);
}

} // namespace tdr
