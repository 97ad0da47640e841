/*
 * Checks how favourites are kept in a text file of one key per line with an optional flag line,
 * and how the star that shows them is drawn. The file tests work in a temporary folder of their
 * own and compare three views: what an instance answers, the exact text on disk, and what a
 * freshly built instance reads back. Several instances may share one file, and they notice each
 * other's writes by its modification time, which the tests therefore set by hand. The failure
 * tests block the save in different ways and expect the earlier file to survive whole.
 */
#include "../plugin/FileSizeLimit.h"

#include "ui/FavouriteStar.h"
#include "ui/PresetFavorites.h"

#include <gtest/gtest.h>

using halvane::PresetFavorites;

namespace juce
{
// Readable failure messages for lists of keys.
static void PrintTo (const StringArray& strings, std::ostream* out) { *out << "{ " << strings.joinIntoString (" | ") << " }"; }
} // namespace juce

namespace
{
struct PresetFavoritesTest : ::testing::Test
{
    juce::TemporaryFile folder;
    // Built from the folder's path, so it has to be declared after the folder. Some tests point it
    // elsewhere before they create their favourites.
    juce::File file = folder.getFile().getChildFile ("favorites.txt");

    PresetFavoritesTest() { folder.getFile().createDirectory(); }

    // Write permission is given back first, because the read-only test, even when skipped, leaves
    // a folder whose contents could not be deleted.
    ~PresetFavoritesTest() override
    {
        folder.getFile().setReadOnly (false, true);
        folder.getFile().deleteRecursively();
    }

    // Written in place: replaceWithText goes through a temporary file of its own, which some tests prevent.
    void write (const juce::String& text)
    {
        // Appending adds to whatever is there, so the old file has to go first.
        file.deleteFile();
        // The null line ending keeps the text as given; the default would turn a bare \n into \r\n
        // and spoil the cases that test it.
        ASSERT_TRUE (file.appendText (text, false, false, nullptr));
    }

    // Modification times are read in whole seconds here, so writes that follow each other quickly
    // get a time of their own, as they would from instances used at different moments.
    void giveFileANewTime()
    {
        // Five seconds is well over the one-second resolution, so each call gives a time that no
        // earlier call used.
        stamp += 5000;
        ASSERT_TRUE (file.setLastModificationTime (juce::Time (stamp)));
    }

    // An unwritable favourites file must leave what the user had untouched, on disk and for a fresh reader.
    void expectSaveFailsKeepingPreviousFile (PresetFavorites& favourites, const juce::String& previous)
    {
        // The toggle already tries to write, and the explicit save then reports the failure. The
        // previous text must hold factory:Old as its only key for the last check to pass.
        favourites.toggle ("New", false);
        EXPECT_FALSE (favourites.save());
        EXPECT_EQ (file.loadFileAsString(), previous);
        EXPECT_EQ (PresetFavorites (file).getKeys(), juce::StringArray ("factory:Old"));
    }

    juce::int64 stamp = juce::Time (2001, 0, 1, 0, 0).toMilliseconds();
};
} // namespace

TEST_F (PresetFavoritesTest, ReadsTrimmedKeysIgnoringCommentsBlankLinesAndDuplicates)
{
    struct Case
    {
        const char* text;
        juce::StringArray keys;
        bool onlyFavs;
    };
    // The first row needs trimming around both the key and the flag. The second has bare \n
    // endings and a repeated key, of which the first stays. In the third, keys differing only in
    // case are both kept, and "#onlyFavs=1 later" is a mere comment because the whole line has to
    // match. The empty file clears keys and flag alike.
    const Case cases[] = {
        { "  factory:Warm Pad  \r\n# a note\r\n\r\n #onlyFavs=1 \r\n", { "factory:Warm Pad" }, true },
        { "user:Kick\nuser:Kick\n\tfactory:Kick\n", { "user:Kick", "factory:Kick" }, false },
        { "factory:Pad\r\nfactory:pad\r\n#onlyFavs=0\r\n#onlyFavs=1 later\r\n", { "factory:Pad", "factory:pad" }, false },
        { "", {}, false },
    };

    // One instance for every case, so a reload that keeps anything from the last file shows.
    write ("user:Stale\r\n#onlyFavs=1\r\n");
    PresetFavorites favourites (file);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        write (c.text);
        // Reloaded explicitly, since these writes can fall within the same second and the
        // modification time would then not show them.
        favourites.reload();
        EXPECT_EQ (favourites.getKeys(), c.keys);
        EXPECT_EQ (favourites.onlyFavourites(), c.onlyFavs);
    }
}

TEST_F (PresetFavoritesTest, AByteOrderMarkBeforeTheFirstKeyIsNotPartOfIt)
{
    const char text[] = "\xEF\xBB\xBF#onlyFavs=1\r\nfactory:Warm Pad\r\n";
    // One byte less than the array, so that the terminating zero does not end up in the file.
    ASSERT_TRUE (file.replaceWithData (text, sizeof (text) - 1));
    PresetFavorites favourites (file);
    EXPECT_EQ (favourites.getKeys(), juce::StringArray ("factory:Warm Pad"));
    EXPECT_TRUE (favourites.onlyFavourites());
}

TEST_F (PresetFavoritesTest, MissingFileIsAnEmptyListAndIsNotCreatedByReading)
{
    PresetFavorites favourites (file);
    EXPECT_TRUE (favourites.getKeys().isEmpty());
    EXPECT_FALSE (favourites.onlyFavourites());
    EXPECT_FALSE (favourites.isFavourite ("Warm Pad", false));
    EXPECT_FALSE (file.exists());
}

TEST_F (PresetFavoritesTest, KeysNameTheKindOfPresetAndTheTrimmedName)
{
    EXPECT_EQ (PresetFavorites::keyFor ("Warm Pad", false), "factory:Warm Pad");
    EXPECT_EQ (PresetFavorites::keyFor (" \tKick 01 ", true), "user:Kick 01");
}

TEST_F (PresetFavoritesTest, TogglingWritesTheFlagThenTheKeysInOrderWithCrLf)
{
    // None of these parent folders exists yet, so the first toggle has to create them before it
    // can write.
    file = folder.getFile().getChildFile ("Halvane Audio").getChildFile ("Tindral").getChildFile ("favorites.txt");
    // A juce::String made from a plain char pointer expects ASCII, so the bytes are marked as
    // UTF-8.
    const juce::String warm (juce::CharPointer_UTF8 ("W\xc3\xa4rme"));
    PresetFavorites favourites (file);

    // The return value is the new state of the star: true when the key was added, false when it
    // was taken out. The spaces around the name are trimmed before it becomes a key.
    EXPECT_TRUE (favourites.toggle (" Warm Pad ", false));
    EXPECT_TRUE (favourites.toggle ("Kick 01", true));
    EXPECT_TRUE (favourites.toggle (warm, false));
    favourites.toggleOnlyFavourites();
    EXPECT_EQ (file.loadFileAsString(), "#onlyFavs=1\r\nfactory:Warm Pad\r\nuser:Kick 01\r\nfactory:" + warm + "\r\n");

    EXPECT_FALSE (favourites.toggle ("Warm Pad", false));
    EXPECT_FALSE (favourites.isFavourite ("Warm Pad", false));
    EXPECT_FALSE (favourites.isFavourite ("Kick 01", false));  // a factory preset of the same name is another preset
    EXPECT_EQ (file.loadFileAsString(), "#onlyFavs=1\r\nuser:Kick 01\r\nfactory:" + warm + "\r\n");

    // With the flag off its line is left out altogether, not written as #onlyFavs=0.
    favourites.toggleOnlyFavourites();
    EXPECT_EQ (file.loadFileAsString(), "user:Kick 01\r\nfactory:" + warm + "\r\n");
    EXPECT_EQ (PresetFavorites (file).getKeys(), juce::StringArray ("user:Kick 01", "factory:" + warm));

    // The temporary file written on the way must not be left beside the favourites.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (PresetFavoritesTest, InstancesOnOneFileSeeEachOthersChanges)
{
    // Both start with no file, so whatever one knows of the other's changes must have come from
    // disk later.
    PresetFavorites first (file), second (file);

    EXPECT_TRUE (first.toggle ("Warm Pad", false));
    giveFileANewTime();
    // The second instance has to read the first one's star before adding its own, or it would drop it.
    EXPECT_TRUE (second.toggle ("Kick", true));
    giveFileANewTime();
    EXPECT_TRUE (first.isFavourite ("Kick", true));
    EXPECT_EQ (first.getKeys(), juce::StringArray ("factory:Warm Pad", "user:Kick"));

    second.toggleOnlyFavourites();
    giveFileANewTime();
    EXPECT_TRUE (first.onlyFavourites());

    EXPECT_FALSE (first.toggle ("Warm Pad", false));
    giveFileANewTime();
    EXPECT_FALSE (second.isFavourite ("Warm Pad", false));
    EXPECT_TRUE (second.onlyFavourites());

    // A file that disappears counts as a change too: the keys and the flag held in memory must
    // both go.
    ASSERT_TRUE (file.deleteFile());
    EXPECT_FALSE (first.isFavourite ("Kick", true));
    EXPECT_FALSE (first.onlyFavourites());
}

// A line that is not valid UTF-8 (here an overlong form) is dropped; the others, and the
// favourites saved from them, stay readable.
TEST_F (PresetFavoritesTest, LinesThatAreNotValidUtf8AreLeftOut)
{
    const char text[] = "\xef\xbb\xbf" "factory:Warm Pad\r\nuser:K\xc1\xb2ck\r\nuser:Caf\xc3\xa9\r\n";
    ASSERT_TRUE (file.replaceWithData (text, sizeof (text) - 1));
    PresetFavorites favourites (file);
    const juce::StringArray expected { "factory:Warm Pad", juce::String (juce::CharPointer_UTF8 ("user:Caf\xc3\xa9")) };
    EXPECT_EQ (favourites.getKeys(), expected);
    // Saving writes back only the lines that were kept, so a second reading gives the same two
    // keys.
    ASSERT_TRUE (favourites.save());
    EXPECT_EQ (PresetFavorites (file).getKeys(), expected);
}

TEST_F (PresetFavoritesTest, SaveFailsWhenTheFolderCannotBeMade)
{
    const auto blocker = folder.getFile().getChildFile ("Tindral");
    // An ordinary file takes the name that the favourites' folder would need, so that folder
    // cannot be created.
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    file = blocker.getChildFile ("favorites.txt");
    PresetFavorites favourites (file);

    // The toggle returns true although nothing reached the disk: it reports the star's state, and
    // only save() tells whether the write worked.
    EXPECT_TRUE (favourites.toggle ("Warm Pad", false));
    EXPECT_FALSE (favourites.save());
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}

TEST_F (PresetFavoritesTest, FailedWriteInAReadOnlyFolderKeepsThePreviousFile)
{
    const juce::String previous ("#onlyFavs=1\r\nfactory:Old\r\n");
    write (previous);
    PresetFavorites favourites (file);
    ASSERT_TRUE (folder.getFile().setReadOnly (true));
    // Permissions do not bind every user, root for one, so a trial file shows whether the folder
    // really refuses writes. If it is created, the save would succeed and the test would prove
    // nothing.
    if (folder.getFile().getChildFile ("probe").create())
        GTEST_SKIP() << "this user can write into read-only folders";

    expectSaveFailsKeepingPreviousFile (favourites, previous);
}

TEST_F (PresetFavoritesTest, FailedWriteOfTheTemporaryFileKeepsThePreviousFile)
{
    // A name so long that the temporary file beside it cannot be named fails the write for any
    // user, root included, while the favourites file itself exists.
    file = folder.getFile().getChildFile (juce::String::repeatedString ("f", 250) + ".txt");
    const juce::String previous ("factory:Old\r\n");
    // The name is 250 + 4 = 254 characters, just within the usual limit of 255, so this file can
    // be created while a longer name derived from it cannot.
    write (previous);
    PresetFavorites favourites (file);

    expectSaveFailsKeepingPreviousFile (favourites, previous);
}

TEST_F (PresetFavoritesTest, AWriteCutShortKeepsThePreviousFile)
{
    const juce::String previous ("factory:Old\r\n");
    write (previous);
    PresetFavorites favourites (file);
    // The limit starts only once the previous file is written and read, as it would otherwise cut
    // that write short too.
    TINDRAL_LIMIT_FILE_SIZE (limit, 4);  // as a full disk would, for root too

    expectSaveFailsKeepingPreviousFile (favourites, previous);
    EXPECT_TRUE (favourites.lastSaveFailed());
    EXPECT_EQ (folder.getFile().getNumberOfChildFiles (juce::File::findFiles), 1);  // no temporary left
}

TEST_F (PresetFavoritesTest, ProductNameGivesAFileInTheUsersApplicationData)
{
    // Passed as a juce::String to select the constructor for a product name and not the one for a
    // file. Only the path is asked for, so the test itself changes no favourites.
    const auto path = PresetFavorites (juce::String ("Tindral")).getFile();
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (path, appData.getChildFile ("Halvane Audio").getChildFile ("Tindral").getChildFile ("favorites.txt"))
        << path.getFullPathName();
}

TEST (StarPath, StartsAtTheTopAndFitsItsRectangle)
{
    // A square, a wide and a tall rectangle, two of them away from the origin, so that mixing up
    // width and height or dropping the offset shows.
    for (const auto r : { juce::Rectangle<float> (0.0f, 0.0f, 16.0f, 16.0f),
                          juce::Rectangle<float> (10.0f, 20.0f, 40.0f, 20.0f),
                          juce::Rectangle<float> (3.0f, 5.0f, 10.0f, 30.0f) })
    {
        SCOPED_TRACE (r.toString());
        const auto path = halvane::starPath (r);
        const auto centre = r.getCentre();
        // The shorter side sets the outer radius: 8, 10 and 5 for the three rectangles.
        const float outer = 0.5f * juce::jmin (r.getWidth(), r.getHeight());

        // Five outer and five inner corners make ten vertices. The closing element carries no
        // point of its own, so it is only noted; for moves and straight lines x1 and y1 are the
        // end point.
        std::vector<juce::Point<float>> vertices;
        bool closed = false;
        for (juce::Path::Iterator it (path); it.next();)
        {
            if (it.elementType == juce::Path::Iterator::closePath)
                closed = true;
            else
                vertices.push_back ({ it.x1, it.y1 });
        }

        ASSERT_EQ (vertices.size(), 10u);
        EXPECT_TRUE (closed);
        EXPECT_NEAR (vertices[0].x, centre.x, 1e-4f);
        EXPECT_NEAR (vertices[0].y, centre.y - outer, 1e-4f);
        // The next vertex is the inner one clockwise from the top, so it lies right of centre.
        const float angle = juce::degreesToRadians (36.0f);
        // Ten vertices lie 360 / 10 = 36 degrees apart, and the inner radius is 0.45 of the outer.
        // For the 16 by 16 square that is 3.6, which puts this vertex near (10.12, 5.09). The y
        // offset is subtracted because y grows downwards.
        EXPECT_NEAR (vertices[1].x, centre.x + 0.45f * outer * std::sin (angle), 1e-4f);
        EXPECT_NEAR (vertices[1].y, centre.y - 0.45f * outer * std::cos (angle), 1e-4f);

        const auto bounds = path.getBounds();
        EXPECT_TRUE (r.expanded (1e-4f).contains (bounds)) << bounds.toString();
        // Only the horizontal centre is compared. The lower tips reach just cos 36, about 0.81, of
        // the radius below the centre, so the star's bounds sit higher than the rectangle's
        // middle.
        EXPECT_NEAR (bounds.getCentreX(), centre.x, 1e-4f);
    }
}

TEST (StarIcon, FillsOnlyWhenFilledAndAlwaysOutlines)
{
    juce::ScopedJuceInitialiser_GUI gui;  // the icon is a component
    for (const bool filled : { true, false })
    {
        auto icon = halvane::starIcon (juce::Colours::gold, filled);
        auto* path = dynamic_cast<juce::DrawablePath*> (icon.get());
        ASSERT_NE (path, nullptr);
        // An unfilled icon has a transparent fill, while the stroke keeps the colour in both
        // cases.
        EXPECT_EQ (path->getFill().colour, filled ? juce::Colours::gold : juce::Colours::transparentBlack);
        EXPECT_EQ (path->getStrokeFill().colour, juce::Colours::gold);
        EXPECT_FLOAT_EQ (path->getStrokeType().getStrokeThickness(), 1.2f);
        EXPECT_EQ (path->getPath().getBounds(), halvane::starPath ({ 0.0f, 0.0f, 16.0f, 16.0f }).getBounds());
    }
}

namespace
{
struct FavouriteStarTest : ::testing::Test
{
    // Declared before the star, so that JUCE is running when the component is built and until
    // after it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    halvane::FavouriteStar star;

    juce::Image snapshot()
    {
        // A fixed size of 24 by 24 puts the middle of the star at pixel (12, 12), where the tests
        // look.
        star.setBounds (0, 0, 24, 24);
        return star.createComponentSnapshot (star.getLocalBounds());
    }
};
} // namespace

TEST_F (FavouriteStarTest, StartsEmptyAndNamesItselfForToolTipsAndScreenReaders)
{
    EXPECT_FALSE (star.isFavourite());
    EXPECT_EQ (star.getOnColour(), juce::Colours::orange);
    EXPECT_EQ (star.getOffColour(), juce::Colours::grey);
    EXPECT_EQ (star.getName(), "Favourite");
    EXPECT_EQ (star.getTooltip(), "Add / remove this preset from favourites");
    EXPECT_EQ (star.getTitle(), star.getTooltip());
    EXPECT_TRUE (star.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
}

TEST_F (FavouriteStarTest, SetStateReportsAChangeOnlyWhenSomethingDiffers)
{
    struct Case
    {
        const char* what;
        bool favourite;
        juce::Colour on, off;
        bool changed;
    };
    const auto orange = juce::Colours::orange, grey = juce::Colours::grey;
    const Case cases[] = {
        { "nothing", false, orange, grey, false },
        { "favourite", true, orange, grey, true },
        { "on colour", false, juce::Colours::red, grey, true },
        { "off colour", false, orange, juce::Colours::white, true },
    };

    // A new star for each row starts as not favourite, orange and grey, so each row after the
    // first changes exactly one of the three. Repeating the same state must then report no change.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        halvane::FavouriteStar fresh;
        EXPECT_EQ (fresh.setState (c.favourite, c.on, c.off), c.changed);
        EXPECT_EQ (fresh.isFavourite(), c.favourite);
        EXPECT_EQ (fresh.getOnColour(), c.on);
        EXPECT_EQ (fresh.getOffColour(), c.off);
        EXPECT_FALSE (fresh.setState (c.favourite, c.on, c.off));
    }
}

TEST_F (FavouriteStarTest, AFavouriteIsFilledAndAnyOtherPresetOnlyOutlined)
{
    star.setState (true, juce::Colours::orange, juce::Colours::grey);
    EXPECT_EQ (snapshot().getPixelAt (12, 12), juce::Colours::orange);

    star.setState (false, juce::Colours::orange, juce::Colours::grey);
    const auto image = snapshot();
    EXPECT_EQ (image.getPixelAt (12, 12).getAlpha(), 0);

    // The most solid pixel of the outline carries the off colour.
    juce::Colour strongest = juce::Colours::transparentBlack;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                strongest = image.getPixelAt (x, y);
    // Edge pixels are blended and only partly opaque, which also rounds their colour. That is why
    // the most opaque one is judged, with a margin of 3 per channel.
    EXPECT_GT (strongest.getAlpha(), 200);
    EXPECT_NEAR (strongest.getRed(), juce::Colours::grey.getRed(), 3);
    EXPECT_NEAR (strongest.getBlue(), juce::Colours::grey.getBlue(), 3);
}
