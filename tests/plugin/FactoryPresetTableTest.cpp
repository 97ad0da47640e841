/*
 * Checks the table of factory presets against expectations written out by hand, mostly by row
 * number. One test ties row ranges to categories, one checks names and value limits, one pins the
 * rows that may depart from neutral values, and one compares chosen rows field by field. The last
 * follows a preset's sound numbers into the library table and compares the names found there.
 * Because rows and sound numbers are plain indices, inserting or moving an entry in either table
 * shifts what these expectations refer to.
 */
#include "plugin/FactoryPresets.h"

#include "dsp/library/LibraryTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace tdr;

namespace
{
// True for 14 of the 76 rows: 35 to 40, 43, 47 and 70 to 75. Rows 41 and 42 sit in the same
// category as 43 but are not included.
bool usesLayer3 (int row)
{
    return (row >= 35 && row <= 40) || row == 43 || row == 47 || row >= 70;
}
} // namespace

TEST (FactoryPresetTable, CategoriesFollowRowRanges)
{
    struct Range
    {
        int first, last;
        const char* category;
    };

    // Both ends are inclusive, and the ranges must stay in ascending order for the gap check
    // below.
    const Range ranges[] = {
        {  0,  0, "Init" },
        {  1,  6, "Synth & Melodic Leads" },
        {  7, 11, "808 & Sub Bass" },
        { 12, 16, "Plucks & Keys" },
        { 17, 20, "Drums & Percussion" },
        { 21, 24, "Experimental & Foley FX" },
        { 25, 34, "Impacts & Clicks" },
        { 35, 43, "Synth & Perc Layers" },
        { 44, 67, "Clicks" },
        { 68, 75, "Kick, 808 & MIDI" },
    };

    // The first row no range has covered yet. After { 1, 6 } it is 7, which the next range must
    // start with; a gap or an overlap ends the test.
    int next = 0;
    for (const auto& r : ranges)
    {
        ASSERT_EQ (r.first, next);
        for (int row = r.first; row <= r.last; ++row)
            EXPECT_STREQ (presets[(size_t) row].category, r.category) << "row " << row;
        next = r.last + 1;
    }
    // The last range ends at row 75, so the table must hold exactly 76 presets. A preset added at
    // the end fails here until a range includes it.
    EXPECT_EQ (next, numPresets);
}

TEST (FactoryPresetTable, NamesAreUniqueAndSoundsAreLibraryRows)
{
    std::set<std::string> names;

    for (int row = 0; row < numPresets; ++row)
    {
        const auto& p = presets[(size_t) row];
        SCOPED_TRACE (row);

        // Fatal, because building a std::string from a null name below would be undefined
        // behaviour.
        ASSERT_NE (p.name, nullptr);
        EXPECT_STRNE (p.name, "");
        // insert() returns false in second when the set already holds an equal string, so names
        // are compared by their text and not by pointer.
        EXPECT_TRUE (names.insert (p.name).second) << "duplicate name " << p.name;

        for (int sound : { p.sound1, p.sound2, p.sound3 })
        {
            // -1 marks a layer with no sound; anything else must be a valid index into the
            // library, up to numTextures - 1.
            EXPECT_GE (sound, -1);
            EXPECT_LT (sound, numTextures);
        }

        EXPECT_GE (p.character, 0);
        EXPECT_LE (p.character, 2);
        EXPECT_GE (p.trigger, 0);
        EXPECT_LE (p.trigger, 2);
    }
}

// The per-row regularities of the table: layer 3, octave, output, ghost gate and envelope
// each depart from their neutral values only in a few known rows.
TEST (FactoryPresetTable, NeutralValuesOutsideTheirRows)
{
    for (int row = 0; row < numPresets; ++row)
    {
        const auto& p = presets[(size_t) row];
        SCOPED_TRACE (row);

        // Comparing the two booleans checks both directions: a listed row must have a third sound,
        // and an unlisted row must not.
        EXPECT_EQ (p.sound3 >= 0, usesLayer3 (row));
        if (! usesLayer3 (row))
        {
            // Holds one way only: row 36 uses layer 3 and still has the level 60.
            EXPECT_FLOAT_EQ (p.level3, 60.0f);
        }

        EXPECT_EQ (p.octave3, row == 36 ? 1 : 0);
        EXPECT_FLOAT_EQ (p.output, row == 39 ? -0.5f : 0.0f);
        // Zero up to row 43 and non-zero from row 44 on, for example 30 in row 47 and 10 in row
        // 75.
        EXPECT_EQ (p.ghostGate != 0.0f, row >= 44);

        // Rows 0 to 24 keep the envelope off and share one set of envelope times and sustain. From
        // row 25 on only the switch is checked here, as those values differ by preset.
        if (row <= 24)
        {
            EXPECT_FALSE (p.envelopeOn);
            EXPECT_FLOAT_EQ (p.attack, 2.0f);
            EXPECT_FLOAT_EQ (p.decay, 180.0f);
            EXPECT_FLOAT_EQ (p.sustain, 40.0f);
            EXPECT_FLOAT_EQ (p.release, 250.0f);
        }
        else
        {
            EXPECT_TRUE (p.envelopeOn);
        }
    }
}

TEST (FactoryPresetTable, SpotRowsFieldByField)
{
    // Columns in catalogue order: sounds 1..3, layer 3 level and octave, then the globals.
    struct Expected
    {
        // The rows below fill these fields by position, so the order here and the order of the
        // columns must change together.
        int row;
        const char* name;
        int l1, l2, l3;
        float l3Level;
        int l3Oct, character;
        float shadow, tight, lock, snap, tone, dist, width;
        int trigger;
        bool adsr;
        float a, d, s, r, out, gate;
    };

    // Includes both exceptions from the test above: row 36 with octave 1 and row 39 with output
    // -0.5.
    const Expected rows[] = {
        {  0, "INIT",                 0, -1,  -1, 60, 0, 0,  0, 75, 55, 45, 2400, 35, 125, 0, false,   2,  180, 40,  250,  0.0f,  0 },
        { 21, "Canyon Ghost Choir",   5,  9,  -1, 60, 0, 2, 85, 30, 92, 20, 2600, 85, 185, 0, false,   2,  180, 40,  250,  0.0f,  0 },
        { 34, "Felt Key Tail",       12,  7,  -1, 60, 0, 0, 60, 60, 55, 35, 1800, 35, 125, 2, true,    1,  300,  0,  400,  0.0f,  0 },
        { 36, "FM Glass Pluck",      18, -1,  27, 60, 1, 1, 55, 75,  0, 45, 6000, 35, 150, 1, true,  0.5f, 500, 10,  600,  0.0f,  0 },
        { 38, "Detuned Pad Halo",     9, -1,  30, 65, 0, 2, 60, 50,  0, 20, 4000, 60, 170, 0, true,  150, 1200, 70, 2500,  0.0f,  0 },
        { 39, "Double String Pluck", 22, -1,  31, 70, 0, 1, 55, 80,  0, 55, 5000, 25, 140, 1, true,  0.2f, 400,  0,  400, -0.5f,  0 },
        { 43, "Afro Perc Kit",       42, 38,  40, 40, 0, 0, 58, 85,  0, 60, 5000, 22, 140, 1, true,  0.1f, 180,  0,  150,  0.0f,  0 },
        { 47, "Kick Click Tuned",    23, -1, 165, 45, 0, 1, 50, 95,  0, 80, 6800,  6, 105, 1, true,  0.1f,  20,  0,   15,  0.0f, 30 },
        { 66, "Twig + Pinecone",     45, 55,  -1, 60, 0, 0, 54, 94,  0, 76, 6200, 14, 140, 1, true,  0.1f,  30,  0,   25,  0.0f, 20 },
        { 75, "MIDI EP Shadow",      12, -1, 162, 55, 0, 0, 50, 75,  0, 40, 3600, 30, 130, 0, true,    3,  600, 55,  700,  0.0f, 10 },
    };

    for (const auto& e : rows)
    {
        const auto& p = presets[(size_t) e.row];
        SCOPED_TRACE (e.row);

        EXPECT_STREQ (p.name, e.name);
        EXPECT_EQ (p.sound1, e.l1);
        EXPECT_EQ (p.sound2, e.l2);
        EXPECT_EQ (p.sound3, e.l3);
        EXPECT_FLOAT_EQ (p.level3, e.l3Level);
        EXPECT_EQ (p.octave3, e.l3Oct);
        EXPECT_EQ (p.character, e.character);
        EXPECT_FLOAT_EQ (p.shadow, e.shadow);
        EXPECT_FLOAT_EQ (p.tightness, e.tight);
        EXPECT_FLOAT_EQ (p.pitchLock, e.lock);
        EXPECT_FLOAT_EQ (p.snap, e.snap);
        EXPECT_FLOAT_EQ (p.tone, e.tone);
        EXPECT_FLOAT_EQ (p.distance, e.dist);
        EXPECT_FLOAT_EQ (p.width, e.width);
        EXPECT_EQ (p.trigger, e.trigger);
        EXPECT_EQ (p.envelopeOn, e.adsr);
        EXPECT_FLOAT_EQ (p.attack, e.a);
        EXPECT_FLOAT_EQ (p.decay, e.d);
        EXPECT_FLOAT_EQ (p.sustain, e.s);
        EXPECT_FLOAT_EQ (p.release, e.r);
        EXPECT_FLOAT_EQ (p.output, e.out);
        EXPECT_FLOAT_EQ (p.ghostGate, e.gate);
    }
}

// Many presets are named after the library sound they play; a shifted row in either table
// shows up as a mismatched name.
TEST (FactoryPresetTable, SoundsAgreeWithTheLibrary)
{
    // Ties one layer of a preset, counted from 1, to the name and synth flag its sound must have
    // in the library.
    struct Link
    {
        int row;
        int layer;
        const char* soundName;
        bool synth;
    };

    // Some rows also appear in the field-by-field test, which fixes their numbers. Row 36 has
    // sounds 18 and 27 there, so textures[18] must be "Glass Tap" and textures[27] the synth sound
    // "FM Glass".
    const Link links[] = {
        { 13, 1, "Tin Tine",      false },
        { 36, 1, "Glass Tap",     false },
        { 36, 3, "FM Glass",      true },
        { 37, 3, "Drawbar Organ", true },
        { 49, 1, "Relay Click",   false },
        { 54, 1, "Hat Pin",       false },
        { 56, 1, "Clock Tack",    false },
        { 57, 1, "Seed Crack",    false },
        { 66, 1, "Twig Tick",     false },
        { 66, 2, "Pinecone Tick", false },
        { 67, 1, "Coin Edge",     false },
        { 71, 3, "Rubber Bass",   true },
        { 72, 3, "FM Pearl",      true },
        { 73, 3, "Round Bass",    true },
        { 74, 3, "String Pin",    true },
        { 75, 3, "Soft EP",       true },
    };

    for (const auto& l : links)
    {
        const auto& p = presets[(size_t) l.row];
        const int sound = l.layer == 1 ? p.sound1 : l.layer == 2 ? p.sound2 : p.sound3;
        SCOPED_TRACE (std::to_string (l.row) + " layer " + std::to_string (l.layer));

        // Must stop the test on -1: cast to size_t it would become a huge index, far beyond the
        // end of textures.
        ASSERT_GE (sound, 0);
        EXPECT_STREQ (textures[(size_t) sound].name, l.soundName);
        EXPECT_EQ (textures[(size_t) sound].synth, l.synth);
    }
}
