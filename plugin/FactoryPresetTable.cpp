/*
 * Holds the factory presets as one constant table, a row per program, along with the category
 * strings the rows share. TindralProcessor::loadPreset picks a row by index and writes its columns
 * to the parameters, so a figure here is a plain parameter value and has to fit the ranges set in
 * createLayout. Rows are filled by position in the field order of Preset, so two neighbouring
 * floats swapped by mistake still compile. A row more than numPresets fails to compile, while a
 * row too few leaves a last entry with null name pointers.
 */
#include "plugin/FactoryPresets.h"

namespace tdr
{

namespace
{
    // Serves row 0 alone. Its tightness, pitch lock, snap, tone, distance, width and envelope
    // figures equal the defaults in createLayout, but shadow is 0 where the parameter starts at
    // 55, and loadPreset puts layer 1 at level 72 where the default is 70. Loading this row is
    // therefore not the same as a fresh set of parameters. Layer 2 has to say -1, since 0 would
    // switch it on with library row 0.
    constexpr const char* init    = "Init";
    // Rows 1 to 6. Like the other rows up to 24 they leave the envelope off and carry 2 ms, 180
    // ms, 40 % and 250 ms. loadPreset writes these to the layers all the same, so a user who then
    // turns on a layer's ADSR starts from the parameter defaults. Horizon Saw, for example, puts
    // library rows 9 and 10 on layers 1 and 2 with character 2 (Haze).
    constexpr const char* leads   = "Synth & Melodic Leads";
    // Rows 7 to 11, with distance at 25 or less and tightness at 72 or more. Layer 3 is off, yet
    // its level column still counts, because loadPreset writes a level whether the layer is on or
    // not. Each row in the table that leaves layer 3 off carries 60 there.
    constexpr const char* bass    = "808 & Sub Bass";
    // Rows 12 to 16. The chr column is an index into characterChoices in Parameters.cpp: Felt
    // Piano Mechanic has 0 for Velvet, Kalimba Buzz Pluck 1 for Crisp and Raindrop Marimba 2 for
    // Haze. loadPreset writes it to the global parameter and to each layer, so changing the order
    // of those choices would give the presets a different character.
    constexpr const char* plucks  = "Plucks & Keys";
    // Rows 17 to 20, with snap at 80 or more and tightness at 78 or more. Trigger is still 0
    // (Envelope Wrap), as in each row before 25. Presets may share a sound: library row 0 is in
    // Afro Shaker Foliage as well as INIT, so a change to a library row reaches each preset that
    // holds its number.
    constexpr const char* drums   = "Drums & Percussion";
    // Rows 21 to 24, the last with the envelope off. Canyon Ghost Choir has the highest distance
    // (85) and width (185) in the table and the lowest tightness (30). The parameters go on to
    // 100, 200 and 5, so even these figures stay inside their ranges.
    constexpr const char* foley   = "Experimental & Foley FX";
    // Rows 25 to 34, the first with the envelope on; a row has one set of A, D, S and R, which
    // goes to each layer. Rows 25 to 32 use trigger 1 (Transient Burst) with attacks of 0.5 ms or
    // less, and 0.1 ms is the lowest the parameter takes. Coin Ring Pad goes back to trigger 0
    // with a 40 ms attack, and Felt Key Tail is the one row with trigger 2 (Tail Duck).
    constexpr const char* impacts = "Impacts & Clicks";
    // Rows 35 to 43, where layer 3 first comes into use, at 40 to 70 %; Agogo Talk and Triangle
    // Shimmer leave it off and pair layers 1 and 2. FM Glass Pluck has oct3 at 1, which becomes a
    // transpose of 12 semitones. That parameter spans -24 to 24, so oct3 has to stay between -2
    // and 2. Double String Pluck is the only row whose output is not 0 dB.
    constexpr const char* layers  = "Synth & Perc Layers";
    // Rows 44 to 67, which share trigger 1, a 0.1 ms attack and a sustain of 0. Decays run from 15
    // to 55 ms and releases from 12 to 45 ms, above the 5 ms both parameters start at. These are
    // the first rows with a ghost gate: 30 reads as 30 * 37 / 100 - 40 = -28.9 dB, while the 0 of
    // the earlier rows reads "Off". Kick Click Tuned is the only one to use layer 3.
    constexpr const char* clicks  = "Clicks";
    // Rows 68 to 75. The rows with trigger 1 have a sustain of 0, and those with trigger 0 hold at
    // 50 to 60 %. MIDI String Pin uses library row 174, the highest number in the table, so the
    // library needs at least 175 rows. The rows named MIDI do not switch on MIDI output, since
    // loadPreset leaves midiOut alone. A new preset goes after row 75, together with a higher
    // numPresets, so that stored program numbers keep their meaning.
    constexpr const char* kicks   = "Kick, 808 & MIDI";
} // namespace

// The row index is the host's program number and the "preset" value in saved states:
// never reorder or insert rows. Sound numbers are library rows (dsp/library/LibraryTable.h), -1 = layer off.
//
//           category name                       L1  L2  chr  shadow  tight   lock   snap     tone   dist   width  trig  env         A        D      S        R   L3   lvl3  oct3    out  gate
const std::array<Preset, numPresets> presets { {
    Preset { init,    "INIT",                     0, -1,   0,   0.0f, 75.0f, 55.0f, 45.0f, 2400.0f, 35.0f, 125.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  //  0
    Preset { leads,   "Soft Focus Lead",          0,  6,   0,  55.0f, 75.0f, 60.0f, 45.0f, 2400.0f, 35.0f, 125.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  //  1
    Preset { leads,   "Horizon Saw",              9, 10,   2,  68.0f, 55.0f, 78.0f, 30.0f, 3200.0f, 62.0f, 160.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  //  2
    Preset { leads,   "Organic Afro Arp",         1,  0,   0,  62.0f, 82.0f, 45.0f, 70.0f, 2900.0f, 28.0f, 135.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  //  3
    Preset { leads,   "Oxide Ribbon Synth",       6,  7,   0,  72.0f, 65.0f, 70.0f, 25.0f, 1650.0f, 20.0f, 115.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  //  4
    Preset { leads,   "Glass Resonant Lead",     13,  2,   1,  50.0f, 78.0f, 88.0f, 60.0f, 4600.0f, 45.0f, 145.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  //  5
    Preset { leads,   "Broken Cassette Pad",      8,  6,   2,  80.0f, 35.0f, 65.0f, 15.0f, 1400.0f, 70.0f, 170.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  //  6
    Preset { bass,    "Paper Wrapped 808",        0,  6,   1,  64.0f, 88.0f, 50.0f, 75.0f, 2100.0f, 12.0f, 105.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  //  7
    Preset { bass,    "Metallic Reese Growl",    11,  9,   1,  70.0f, 72.0f, 85.0f, 55.0f, 3400.0f, 25.0f, 140.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  //  8
    Preset { bass,    "Dusty Sub Knock",          3,  7,   0,  58.0f, 92.0f, 40.0f, 85.0f, 1500.0f, 10.0f, 100.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  //  9
    Preset { bass,    "Amp Fuzz Bass Layer",      9,  6,   0,  75.0f, 80.0f, 65.0f, 50.0f, 1900.0f, 18.0f, 115.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 10
    Preset { bass,    "Crispy Transient Sub",     4, 10,   1,  52.0f, 95.0f, 30.0f, 90.0f, 3800.0f,  8.0f, 110.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 11
    Preset { plucks,  "Felt Piano Mechanic",     12,  7,   0,  66.0f, 70.0f, 55.0f, 65.0f, 1750.0f, 40.0f, 130.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 12
    Preset { plucks,  "Kalimba Buzz Pluck",      15,  0,   1,  60.0f, 84.0f, 82.0f, 78.0f, 3600.0f, 32.0f, 140.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 13
    Preset { plucks,  "Raindrop Marimba",         2,  1,   2,  56.0f, 76.0f, 68.0f, 60.0f, 4100.0f, 55.0f, 155.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 14
    Preset { plucks,  "Leather String Attack",   14,  3,   0,  63.0f, 86.0f, 72.0f, 74.0f, 2300.0f, 24.0f, 120.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 15
    Preset { plucks,  "Warm Vinyl Rhodes",        7,  6,   0,  48.0f, 60.0f, 45.0f, 35.0f, 1600.0f, 38.0f, 125.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 16
    Preset { drums,   "Afro Shaker Foliage",      0,  1,   1,  74.0f, 90.0f, 25.0f, 88.0f, 5200.0f, 22.0f, 150.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 17
    Preset { drums,   "Woody Rimshot Halo",       3, 12,   1,  68.0f, 85.0f, 60.0f, 82.0f, 2700.0f, 42.0f, 135.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 18
    Preset { drums,   "Chain Snare Sizzle",      11, 10,   1,  62.0f, 78.0f, 40.0f, 80.0f, 4800.0f, 30.0f, 145.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 19
    Preset { drums,   "Gravel Hi-Hat Pocket",     4,  6,   0,  54.0f, 93.0f, 20.0f, 85.0f, 4400.0f, 16.0f, 130.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 20
    Preset { foley,   "Canyon Ghost Choir",       5,  9,   2,  85.0f, 30.0f, 92.0f, 20.0f, 2600.0f, 85.0f, 185.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 21
    Preset { foley,   "Metallic Comb Drone",     13, 11,   1,  78.0f, 45.0f, 96.0f, 50.0f, 3900.0f, 65.0f, 175.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 22
    Preset { foley,   "Forest Floor Sidechain",   1,  2,   2,  70.0f, 68.0f, 58.0f, 62.0f, 3100.0f, 58.0f, 160.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 23
    Preset { foley,   "Pure Crisp Whisper",      10,  9,   2,  50.0f, 74.0f, 50.0f, 55.0f, 6200.0f, 48.0f, 165.0f,    0, false,   2.0f,  180.0f, 40.0f,  250.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 24
    Preset { impacts, "Wood Knock Pluck",        16, -1,   0,  60.0f, 80.0f, 30.0f, 50.0f, 3200.0f, 20.0f, 120.0f,    1, true,    0.5f,  140.0f,  0.0f,  120.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 25
    Preset { impacts, "Fork Click Hats",         17, -1,   1,  55.0f, 85.0f, 10.0f, 60.0f, 7500.0f, 25.0f, 150.0f,    1, true,    0.1f,   60.0f,  0.0f,   80.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 26
    Preset { impacts, "Glass Tap Keys",          18, 13,   1,  52.0f, 70.0f, 40.0f, 40.0f, 6500.0f, 40.0f, 150.0f,    1, true,    0.3f,  400.0f, 20.0f,  600.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 27
    Preset { impacts, "Ceramic Perc",            19, -1,   1,  58.0f, 85.0f, 20.0f, 55.0f, 5500.0f, 18.0f, 125.0f,    1, true,    0.2f,  120.0f,  0.0f,  100.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 28
    Preset { impacts, "Chain Snare",             20,  4,   1,  62.0f, 80.0f, 15.0f, 70.0f, 6800.0f, 30.0f, 160.0f,    1, true,    0.1f,  220.0f,  0.0f,  180.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 29
    Preset { impacts, "Paper Snare Layer",       21, -1,   0,  64.0f, 85.0f,  0.0f, 65.0f, 6000.0f, 22.0f, 140.0f,    1, true,    0.1f,  160.0f,  0.0f,  120.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 30
    Preset { impacts, "Bamboo Rim",              22, -1,   0,  58.0f, 85.0f, 35.0f, 60.0f, 4200.0f, 25.0f, 120.0f,    1, true,    0.2f,  110.0f,  0.0f,   90.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 31
    Preset { impacts, "Pure Click",              23, -1,   1,  50.0f, 95.0f,  0.0f, 80.0f, 7500.0f, 10.0f, 110.0f,    1, true,    0.1f,   25.0f,  0.0f,   20.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 32
    Preset { impacts, "Coin Ring Pad",           13,  9,   2,  55.0f, 50.0f, 70.0f, 20.0f, 5000.0f, 60.0f, 170.0f,    0, true,   40.0f,  900.0f, 50.0f, 2200.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 33
    Preset { impacts, "Felt Key Tail",           12,  7,   0,  60.0f, 60.0f, 55.0f, 35.0f, 1800.0f, 35.0f, 125.0f,    2, true,    1.0f,  300.0f,  0.0f,  400.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 34
    Preset { layers,  "Sub Shadow 808",          16, -1,   0,  55.0f, 80.0f,  0.0f, 50.0f, 3000.0f, 15.0f, 110.0f,    1, true,    1.0f,  300.0f, 30.0f,  300.0f,  24, 70.0f,    0,  0.0f,  0.0f },  // 35
    Preset { layers,  "FM Glass Pluck",          18, -1,   1,  55.0f, 75.0f,  0.0f, 45.0f, 6000.0f, 35.0f, 150.0f,    1, true,    0.5f,  500.0f, 10.0f,  600.0f,  27, 60.0f,    1,  0.0f,  0.0f },  // 36
    Preset { layers,  "Organ Ghost Keys",        12,  7,   0,  50.0f, 70.0f,  0.0f, 30.0f, 3500.0f, 40.0f, 130.0f,    0, true,    8.0f,  400.0f, 60.0f,  500.0f,  29, 55.0f,    0,  0.0f,  0.0f },  // 37
    Preset { layers,  "Detuned Pad Halo",         9, -1,   2,  60.0f, 50.0f,  0.0f, 20.0f, 4000.0f, 60.0f, 170.0f,    0, true,  150.0f, 1200.0f, 70.0f, 2500.0f,  30, 65.0f,    0,  0.0f,  0.0f },  // 38
    Preset { layers,  "Double String Pluck",     22, -1,   1,  55.0f, 80.0f,  0.0f, 55.0f, 5000.0f, 25.0f, 140.0f,    1, true,    0.2f,  400.0f,  0.0f,  400.0f,  31, 70.0f,    0, -0.5f,  0.0f },  // 39
    Preset { layers,  "Cowbell Groove",          32, -1,   1,  55.0f, 85.0f,  0.0f, 60.0f, 7000.0f, 20.0f, 130.0f,    1, true,    0.1f,  150.0f,  0.0f,  120.0f,  37, 45.0f,    0,  0.0f,  0.0f },  // 40
    Preset { layers,  "Agogo Talk",              35, 36,   1,  55.0f, 85.0f,  0.0f, 55.0f, 6500.0f, 25.0f, 150.0f,    1, true,    0.1f,  250.0f,  0.0f,  200.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 41
    Preset { layers,  "Triangle Shimmer",        39, 43,   1,  50.0f, 80.0f,  0.0f, 50.0f, 7500.0f, 40.0f, 170.0f,    1, true,    0.1f,  600.0f,  0.0f,  800.0f,  -1, 60.0f,    0,  0.0f,  0.0f },  // 42
    Preset { layers,  "Afro Perc Kit",           42, 38,   0,  58.0f, 85.0f,  0.0f, 60.0f, 5000.0f, 22.0f, 140.0f,    1, true,    0.1f,  180.0f,  0.0f,  150.0f,  40, 40.0f,    0,  0.0f,  0.0f },  // 43
    Preset { clicks,  "Kick Click Tight",        23, -1,   1,  52.0f, 97.0f,  0.0f, 85.0f, 7200.0f,  6.0f, 105.0f,    1, true,    0.1f,   18.0f,  0.0f,   15.0f,  -1, 60.0f,    0,  0.0f, 30.0f },  // 44
    Preset { clicks,  "Kick Click Wood",         93, -1,   1,  55.0f, 95.0f, 10.0f, 80.0f, 5600.0f,  8.0f, 110.0f,    1, true,    0.1f,   30.0f,  0.0f,   25.0f,  -1, 60.0f,    0,  0.0f, 30.0f },  // 45
    Preset { clicks,  "Kick Click Metal",       101, -1,   1,  48.0f, 96.0f,  5.0f, 82.0f, 7000.0f,  6.0f, 110.0f,    1, true,    0.1f,   22.0f,  0.0f,   18.0f,  -1, 60.0f,    0,  0.0f, 30.0f },  // 46
    Preset { clicks,  "Kick Click Tuned",        23, -1,   1,  50.0f, 95.0f,  0.0f, 80.0f, 6800.0f,  6.0f, 105.0f,    1, true,    0.1f,   20.0f,  0.0f,   15.0f, 165, 45.0f,    0,  0.0f, 30.0f },  // 47
    Preset { clicks,  "Kick Air Snap",           10, 23,   1,  50.0f, 97.0f,  0.0f, 85.0f, 7400.0f,  6.0f, 115.0f,    1, true,    0.1f,   25.0f,  0.0f,   20.0f,  -1, 60.0f,    0,  0.0f, 35.0f },  // 48
    Preset { clicks,  "Relay Kick Tick",         78, -1,   1,  50.0f, 96.0f,  0.0f, 80.0f, 6500.0f,  8.0f, 110.0f,    1, true,    0.1f,   25.0f,  0.0f,   20.0f,  -1, 60.0f,    0,  0.0f, 30.0f },  // 49
    Preset { clicks,  "Snare Finger Snap",      109, -1,   1,  56.0f, 92.0f,  0.0f, 75.0f, 6800.0f, 14.0f, 135.0f,    1, true,    0.1f,   45.0f,  0.0f,   35.0f,  -1, 60.0f,    0,  0.0f, 25.0f },  // 50
    Preset { clicks,  "Snare Palm Click",       110, 21,   0,  58.0f, 90.0f,  0.0f, 72.0f, 5800.0f, 16.0f, 135.0f,    1, true,    0.1f,   55.0f,  0.0f,   45.0f,  -1, 60.0f,    0,  0.0f, 25.0f },  // 51
    Preset { clicks,  "Snare Card Flick",       107, -1,   1,  55.0f, 92.0f,  0.0f, 78.0f, 7000.0f, 12.0f, 140.0f,    1, true,    0.1f,   35.0f,  0.0f,   30.0f,  -1, 60.0f,    0,  0.0f, 25.0f },  // 52
    Preset { clicks,  "Rim Click Layer",        119, 93,   1,  55.0f, 93.0f, 10.0f, 75.0f, 6200.0f, 10.0f, 120.0f,    1, true,    0.1f,   40.0f,  0.0f,   30.0f,  -1, 60.0f,    0,  0.0f, 25.0f },  // 53
    Preset { clicks,  "Hat Pin Tick",           128, -1,   1,  48.0f, 98.0f,  0.0f, 88.0f, 7500.0f,  8.0f, 150.0f,    1, true,    0.1f,   15.0f,  0.0f,   12.0f,  -1, 60.0f,    0,  0.0f, 20.0f },  // 54
    Preset { clicks,  "Hat Crystal Tick",        97, -1,   1,  46.0f, 98.0f,  5.0f, 86.0f, 7500.0f, 10.0f, 155.0f,    1, true,    0.1f,   18.0f,  0.0f,   14.0f,  -1, 60.0f,    0,  0.0f, 20.0f },  // 55
    Preset { clicks,  "Hat Clock Tack",          90, -1,   1,  48.0f, 97.0f,  0.0f, 85.0f, 7300.0f, 10.0f, 150.0f,    1, true,    0.1f,   20.0f,  0.0f,   15.0f,  -1, 60.0f,    0,  0.0f, 20.0f },  // 56
    Preset { clicks,  "Hat Seed Crack",          44, -1,   1,  50.0f, 97.0f,  0.0f, 86.0f, 7500.0f, 12.0f, 160.0f,    1, true,    0.1f,   22.0f,  0.0f,   18.0f,  -1, 60.0f,    0,  0.0f, 20.0f },  // 57
    Preset { clicks,  "Bass Pluck Click",        86, -1,   1,  50.0f, 95.0f, 15.0f, 78.0f, 6000.0f,  6.0f, 105.0f,    1, true,    0.1f,   28.0f,  0.0f,   22.0f,  -1, 60.0f,    0,  0.0f, 30.0f },  // 58
    Preset { clicks,  "Bass Steel Pin",         102, -1,   1,  46.0f, 96.0f, 10.0f, 80.0f, 6800.0f,  6.0f, 105.0f,    1, true,    0.1f,   22.0f,  0.0f,   18.0f,  -1, 60.0f,    0,  0.0f, 30.0f },  // 59
    Preset { clicks,  "808 Switch Pop",          73, -1,   0,  52.0f, 95.0f,  0.0f, 78.0f, 5200.0f,  6.0f, 100.0f,    1, true,    0.1f,   30.0f,  0.0f,   25.0f,  -1, 60.0f,    0,  0.0f, 35.0f },  // 60
    Preset { clicks,  "Pluck Dial Tick",         71, -1,   1,  50.0f, 94.0f, 20.0f, 76.0f, 6400.0f, 14.0f, 130.0f,    1, true,    0.1f,   30.0f,  0.0f,   25.0f,  -1, 60.0f,    0,  0.0f, 15.0f },  // 61
    Preset { clicks,  "Pluck Ice Chip",          51, -1,   1,  50.0f, 93.0f, 25.0f, 74.0f, 7200.0f, 18.0f, 140.0f,    1, true,    0.1f,   35.0f,  0.0f,   30.0f,  -1, 60.0f,    0,  0.0f, 15.0f },  // 62
    Preset { clicks,  "Keys Latch Snap",         79, -1,   0,  52.0f, 92.0f, 20.0f, 70.0f, 5400.0f, 16.0f, 125.0f,    1, true,    0.1f,   40.0f,  0.0f,   35.0f,  -1, 60.0f,    0,  0.0f, 15.0f },  // 63
    Preset { clicks,  "Vinyl Tick Groove",       63,  7,   0,  50.0f, 94.0f,  0.0f, 72.0f, 6000.0f, 12.0f, 130.0f,    1, true,    0.1f,   25.0f,  0.0f,   20.0f,  -1, 60.0f,    0,  0.0f, 20.0f },  // 64
    Preset { clicks,  "Circuit Click Glitch",    68, -1,   1,  50.0f, 97.0f,  0.0f, 84.0f, 7500.0f, 10.0f, 145.0f,    1, true,    0.1f,   15.0f,  0.0f,   12.0f,  -1, 60.0f,    0,  0.0f, 20.0f },  // 65
    Preset { clicks,  "Twig + Pinecone",         45, 55,   0,  54.0f, 94.0f,  0.0f, 76.0f, 6200.0f, 14.0f, 140.0f,    1, true,    0.1f,   30.0f,  0.0f,   25.0f,  -1, 60.0f,    0,  0.0f, 20.0f },  // 66
    Preset { clicks,  "Coin Edge Sparkle",      114, 81,   1,  48.0f, 95.0f, 15.0f, 80.0f, 7500.0f, 16.0f, 155.0f,    1, true,    0.1f,   30.0f,  0.0f,   28.0f,  -1, 60.0f,    0,  0.0f, 20.0f },  // 67
    Preset { kicks,   "Kick Air Short",          10, -1,   1,  50.0f, 95.0f,  0.0f, 60.0f, 6500.0f,  8.0f, 115.0f,    1, true,    1.0f,  160.0f,  0.0f,  120.0f,  -1, 60.0f,    0,  0.0f, 35.0f },  // 68
    Preset { kicks,   "Kick Dry Knock",         117, 23,   0,  52.0f, 94.0f,  0.0f, 70.0f, 4200.0f,  6.0f, 105.0f,    1, true,    0.5f,  120.0f,  0.0f,   90.0f,  -1, 60.0f,    0,  0.0f, 35.0f },  // 69
    Preset { kicks,   "808 Sub Follow",         116, -1,   0,  50.0f, 90.0f,  0.0f, 55.0f, 3000.0f,  6.0f, 100.0f,    0, true,    1.0f,  400.0f, 60.0f,  300.0f,  24, 60.0f,    0,  0.0f, 30.0f },  // 70
    Preset { kicks,   "808 Rubber Note",         23, -1,   0,  50.0f, 90.0f,  0.0f, 60.0f, 3500.0f,  6.0f, 100.0f,    0, true,    1.0f,  350.0f, 55.0f,  280.0f, 171, 55.0f,    0,  0.0f, 30.0f },  // 71
    Preset { kicks,   "MIDI Pearl Lead",         93, -1,   1,  50.0f, 80.0f,  0.0f, 50.0f, 6000.0f, 25.0f, 140.0f,    0, true,    2.0f,  400.0f, 50.0f,  400.0f, 156, 55.0f,    0,  0.0f, 15.0f },  // 72
    Preset { kicks,   "MIDI Round Bass",         86, -1,   0,  50.0f, 88.0f,  0.0f, 55.0f, 3200.0f,  8.0f, 100.0f,    0, true,    1.0f,  300.0f, 60.0f,  250.0f, 170, 60.0f,    0,  0.0f, 25.0f },  // 73
    Preset { kicks,   "MIDI String Pin",        102, -1,   1,  50.0f, 85.0f,  0.0f, 55.0f, 6000.0f, 20.0f, 135.0f,    1, true,    0.3f,  450.0f,  0.0f,  450.0f, 174, 60.0f,    0,  0.0f, 15.0f },  // 74
    Preset { kicks,   "MIDI EP Shadow",          12, -1,   0,  50.0f, 75.0f,  0.0f, 40.0f, 3600.0f, 30.0f, 130.0f,    0, true,    3.0f,  600.0f, 55.0f,  700.0f, 162, 55.0f,    0,  0.0f, 10.0f },  // 75
} };

} // namespace tdr
