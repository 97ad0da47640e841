/*
 * Pins down the layout of the texture table, in which a row's number carries meaning: its kind,
 * its synth type and its generated family follow from its position. The tests walk the table by
 * index and compare flags, categories, roots, ids and names with ranges and sample rows written
 * out here, so a row that is inserted, removed or moved shows up. The last two tests cover the
 * functions that turn a row into a synth type or force any number into the table's range.
 */
#include "dsp/library/LibraryTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tdr;

namespace
{
enum class Kind { texture, hit, synth };

// The synth flag wins if both flags are set; KindsFollowRowRanges checks separately that this does
// not occur. A row with neither flag is a texture.
Kind kindOf (const TextureInfo& t)
{
    if (t.synth)
        return Kind::synth;
    return t.hit ? Kind::hit : Kind::texture;
}

// Kind by row number, as the engine and the renderer rely on it.
Kind expectedKind (int row)
{
    // Row 14 is a lone texture among the designed hits, which makes 12 + 1 = 13 textures in total.
    if (row <= 11 || row == 14)
        return Kind::texture;
    // Eight designed synths and the generated ones from 152 to the end. There is no upper limit
    // here, so rows appended to the table are expected to be synths.
    if ((row >= 24 && row <= 31) || row >= 152)
        return Kind::synth;
    return Kind::hit;
}
} // namespace

TEST (LibraryTable, KindsFollowRowRanges)
{
    int textureCount = 0;

    for (int row = 0; row < numTextures; ++row)
    {
        SCOPED_TRACE (row);
        const auto& t = textures[(size_t) row];

        EXPECT_FALSE (t.hit && t.synth);
        EXPECT_EQ (kindOf (t), expectedKind (row));
        EXPECT_EQ (t.isTexture(), kindOf (t) == Kind::texture);
        // Holds in both directions: a synth row has the synth category, and no other row may use
        // it.
        EXPECT_EQ (t.category == synthCategory, t.synth);

        if (t.synth)
        {
            // Synth rows share the root 60, middle C in MIDI numbering.
            EXPECT_EQ (t.root, 60);
        }
        if (t.isTexture())
        {
            EXPECT_EQ (t.root, -1);
        }

        // A root is a MIDI note from 0 to 127, or -1 for a sound without pitch. Hits may have
        // either.
        EXPECT_GE (t.root, -1);
        EXPECT_LE (t.root, 127);
        // Relies on nature being the lowest and perc the highest category value; synthCategory has
        // to lie between them, as synth rows pass through here too.
        EXPECT_GE (t.category, nature);
        EXPECT_LE (t.category, perc);

        if (t.isTexture())
            ++textureCount;
    }

    EXPECT_EQ (textureCount, 13);
}

// The value -1 marks a designed row, so a generated row needs a variant of 0 or more to be told
// apart.
TEST (LibraryTable, VariantMarksGeneratedRows)
{
    for (int row = 0; row < numTextures; ++row)
    {
        SCOPED_TRACE (row);
        if (row < numDesignedRows)
        {
            EXPECT_EQ (textures[(size_t) row].variant, -1);
        }
        else
        {
            EXPECT_GE (textures[(size_t) row].variant, 0);
        }
    }
}

TEST (LibraryTable, IdsAreUniqueAndNamesPresent)
{
    std::set<std::string> ids;

    for (const auto& t : textures)
    {
        // These have to stop the test, because building a std::string from a null pointer below is
        // undefined.
        ASSERT_NE (t.id, nullptr);
        ASSERT_NE (t.name, nullptr);
        // insert reports false in second when the id is already in the set, which is how a
        // duplicate is found.
        EXPECT_TRUE (ids.insert (t.id).second) << "duplicate id " << t.id;
        EXPECT_STRNE (t.name, "");
    }
}

TEST (LibraryTable, GeneratedFamiliesAreContiguousRuns)
{
    struct Family
    {
        const char* prefix;
        int firstRow, count, category;
        bool synth;
        int firstVariant;
        const char* firstName;
        const char* lastName;
    };

    // The synth family starts at variant 8 because the designed synths in rows 24 to 31 already
    // take the types 0 to 7.
    const Family families[] = {
        { "new_nature_",  44, 18, nature,        false, 0, "Seed Crack",  "Cork Pop" },
        { "new_analog_",  62, 15, analog,        false, 0, "Tape Splice", "Tape Tab" },
        { "new_mech_",    77, 15, mech,          false, 0, "Key Release", "Lever Thump" },
        { "new_impact_",  92, 24, impact,        false, 0, "Oak Rim",     "Tin Pop" },
        { "new_perc_",   116, 36, perc,          false, 0, "Sub Knock",   "Triangle Tick" },
        { "new_synth_",  152, 24, synthCategory, true,  8, "Sine Pluck",  "Resonant Zap" },
    };

    int expectedNext = numDesignedRows;

    for (const auto& f : families)
    {
        SCOPED_TRACE (f.prefix);
        // Each family must begin where the one before ended: 44 + 18 = 62, 62 + 15 = 77, and so
        // on, which leaves neither gap nor overlap.
        EXPECT_EQ (f.firstRow, expectedNext);
        expectedNext = f.firstRow + f.count;

        for (int i = 0; i < f.count; ++i)
        {
            const auto& t = textures[(size_t) (f.firstRow + i)];
            SCOPED_TRACE (f.firstRow + i);
            // The number in an id restarts at 0 in each family, so row 95 is new_impact_3.
            EXPECT_EQ (std::string (t.id), f.prefix + std::to_string (i));
            EXPECT_EQ (t.variant, f.firstVariant + i);
            EXPECT_EQ (t.category, f.category);
            EXPECT_EQ (t.synth, f.synth);
            EXPECT_EQ (t.hit, ! f.synth);
        }

        EXPECT_STREQ (textures[(size_t) f.firstRow].name, f.firstName);
        EXPECT_STREQ (textures[(size_t) (f.firstRow + f.count - 1)].name, f.lastName);
    }

    // The last family ends at 152 + 24 = 176, so no row may follow the generated synths.
    EXPECT_EQ (expectedNext, numTextures);
}

TEST (LibraryTable, SpotRowsMatchTheCatalogue)
{
    struct Spot
    {
        int row;
        const char* id;
        const char* name;
        int category;
        int root;
    };

    // Includes the first and last row of each generated family, where a shift by one row is
    // noticed at once. Root -1 again means unpitched.
    const Spot spots[] = {
        {   0, "leaves",        "Crushed Leaves", nature,         -1 },
        {   6, "tape",          "Oxide Tape",     analog,         -1 },
        {  12, "keys",          "Felt Key Thump", mech,           42 },
        {  14, "leather",       "Leather Creak",  mech,           -1 },
        {  15, "kalimba",       "Tin Tine",       mech,           75 },
        {  17, "fork",          "Fork Clink",     impact,        104 },
        {  23, "click",         "Snap Click",     impact,         -1 },
        {  24, "sub",           "Sub Sine",       synthCategory,  60 },
        {  31, "string",        "Plucked String", synthCategory,  60 },
        {  32, "cow808",        "Cowbell 808",    perc,           73 },
        {  39, "triangle",      "Triangle",       perc,          106 },
        {  43, "shaker",        "Shaker",         perc,           -1 },
        {  44, "new_nature_0",  "Seed Crack",     nature,         60 },
        {  53, "new_nature_9",  "Sand Puff",      nature,         -1 },
        {  61, "new_nature_17", "Cork Pop",       nature,         72 },
        {  62, "new_analog_0",  "Tape Splice",    analog,         -1 },
        {  73, "new_analog_11", "Switch Pop",     analog,         72 },
        {  76, "new_analog_14", "Tape Tab",       analog,         -1 },
        {  77, "new_mech_0",    "Key Release",    mech,           60 },
        {  85, "new_mech_8",    "Ratchet Flick",  mech,           -1 },
        {  91, "new_mech_14",   "Lever Thump",    mech,           72 },
        {  92, "new_impact_0",  "Oak Rim",        impact,         60 },
        { 106, "new_impact_14", "Paper Tear",     impact,         -1 },
        { 115, "new_impact_23", "Tin Pop",        impact,         72 },
        { 116, "new_perc_0",    "Sub Knock",      perc,           48 },
        { 122, "new_perc_6",    "Clap Pin",       perc,           -1 },
        { 142, "new_perc_26",   "Conga Mute",     perc,           72 },
        { 151, "new_perc_35",   "Triangle Tick",  perc,           72 },
        { 152, "new_synth_0",   "Sine Pluck",     synthCategory,  60 },
        { 162, "new_synth_10",  "Soft EP",        synthCategory,  60 },
        { 175, "new_synth_23",  "Resonant Zap",   synthCategory,  60 },
    };

    for (const auto& s : spots)
    {
        SCOPED_TRACE (s.row);
        const auto& t = textures[(size_t) s.row];
        // Compares the characters, not the pointers, which could differ for equal text.
        EXPECT_STREQ (t.id, s.id);
        EXPECT_STREQ (t.name, s.name);
        EXPECT_EQ (t.category, s.category);
        EXPECT_EQ (t.root, s.root);
    }
}

// Counts the rows for each of the 32 types. Eight designed and 24 generated synth rows must then
// match the types one to one.
TEST (LibraryTable, EverySynthTypeIsPlayedByExactlyOneRow)
{
    int rowsForType[32] = {};

    for (int row = 0; row < numTextures; ++row)
    {
        const int type = synthType (row);
        SCOPED_TRACE (row);

        if (! textures[(size_t) row].synth)
        {
            EXPECT_EQ (type, -1);
            continue;
        }

        // Both limits must stop the test, since type is used as an index into rowsForType right
        // after.
        ASSERT_GE (type, 0);
        ASSERT_LT (type, 32);
        ++rowsForType[type];
    }

    for (int type = 0; type < 32; ++type)
        EXPECT_EQ (rowsForType[type], 1) << "synth type " << type;

    // The ends of both synth ranges: rows 24 to 31 give 0 to 7, and rows from 152 on give row -
    // 144, so 175 gives 31.
    EXPECT_EQ (synthType (24), 0);
    EXPECT_EQ (synthType (31), 7);
    EXPECT_EQ (synthType (152), 8);
    EXPECT_EQ (synthType (175), 31);
    // A number outside the table gives -1, the same answer as for a row that is not a synth.
    EXPECT_EQ (synthType (-1), -1);
    EXPECT_EQ (synthType (numTextures), -1);
}

TEST (LibraryTable, ClampRowKeepsSoundNumbersIndexable)
{
    // Covers both edges: 175 is the last row and stays, 176 is the first one past the end and
    // becomes 175. Numbers below zero become 0.
    const std::pair<int, int> cases[] = {
        { -1000, 0 }, { -1, 0 }, { 0, 0 }, { 87, 87 }, { 175, 175 }, { 176, 175 }, { 100000, 175 },
    };

    for (const auto& [in, out] : cases)
        EXPECT_EQ (clampRow (in), out) << "row " << in;
}
