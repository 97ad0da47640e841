/*
 * Drives the preset menu, the arrows and the favourite star of a live editor, and checks their
 * effect on the processor, the favourites and the status text. The menu is never shown: the tests
 * flatten what the editor builds into plain entries, look these up by text, and pass item ids
 * straight to the handler as if they had been chosen. A factory preset's id is its table index
 * plus one. Entries borrow their submenus from the menu, so after a rebuild they must be read
 * again.
 */
#include "EditorTestSupport.h"

#include "plugin/FactoryPresets.h"

using uitest::EditorFixture;

namespace
{
struct MenuEntry
{
    juce::String text;
    int id;
    bool ticked, enabled, starred, separator;
    // Borrowed from the menu item, and null for an item without a submenu; valid only while the
    // PopupMenu that was read still holds that item.
    const juce::PopupMenu* subMenu;
};

// Copies one level of the menu in its own order; a submenu is read by calling this again on its
// pointer. An item counts as starred when it has an image, whatever the image shows.
std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> list;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        list.push_back ({ item.text, item.itemID, item.isTicked, item.isEnabled, item.image != nullptr, item.isSeparator, item.subMenu.get() });
    }
    return list;
}

// Returns the first entry with exactly this text, or null. The result points into the list, so the
// list must outlive it and must not be refilled meanwhile.
const MenuEntry* findEntry (const std::vector<MenuEntry>& list, const juce::String& text)
{
    for (const auto& e : list)
        if (e.text == text)
            return &e;
    return nullptr;
}

// Keeps each category at its first appearance, so a table running Bass, Pad, Bass would give Bass,
// Pad.
juce::StringArray categoriesInTableOrder()
{
    juce::StringArray categories;
    for (const auto& preset : tdr::presets)
        categories.addIfNotAlreadyThere (preset.category);
    return categories;
}
} // namespace

class PresetBrowserTest : public EditorFixture
{
protected:
    // A failed ASSERT_TRUE leaves only this helper, not the test that called it, which then goes
    // on with fewer presets.
    void saveUserPresets (std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            ASSERT_TRUE (processor->saveUserPreset (processor->userPresetFolder().getChildFile (name)));
    }
};

TEST_F (PresetBrowserTest, MenuListsFavouritesCategoriesAndTheUsersPresets)
{
    saveUserPresets ({ "zeta", "alpha", "mid" });
    auto& e = openEditor();
    processor->loadPreset (3);

    auto menu = e.buildPresetMenu();  // the entries point into it
    auto top = entries (menu);
    auto* favourites = findEntry (top, "FAVOURITES (0)");
    ASSERT_NE (favourites, nullptr);
    EXPECT_TRUE (favourites->starred);
    const auto hint = entries (*favourites->subMenu);
    ASSERT_EQ (hint.size(), 1u);
    EXPECT_EQ (hint[0].text, "Click the star next to a preset name to add it");
    EXPECT_FALSE (hint[0].enabled);

    e.favourites.toggle (tdr::presets[3].name, false);
    e.favourites.toggle ("alpha", true);
    menu = e.buildPresetMenu();
    // Assigning the new menu dropped the old submenus, so the entries are read again and the
    // favourites heading is looked up afresh before use.
    top = entries (menu);

    // Top level: favourites, the arrows switch, then one submenu per category in table order, then
    // the user's presets and the three file actions.
    favourites = findEntry (top, "FAVOURITES (2)");
    ASSERT_NE (favourites, nullptr);
    EXPECT_TRUE (favourites->ticked);  // the shown preset is one of them
    EXPECT_EQ (top[1].text, "Arrows browse favourites only");
    EXPECT_EQ (top[1].id, 9999);
    EXPECT_TRUE (top[2].separator);
    const auto categories = categoriesInTableOrder();
    for (int i = 0; i < categories.size(); ++i)
        EXPECT_EQ (top[(size_t) (3 + i)].text, categories[i]);
    // Index of the separator after the categories. With five categories, say, it is 3 + 5 = 8, the
    // user presets follow at 9 and the file actions at 10 to 12.
    const size_t afterCategories = 3 + (size_t) categories.size();
    EXPECT_TRUE (top[afterCategories].separator);
    EXPECT_EQ (top[afterCategories + 1].text, "MY PRESETS (3)");
    EXPECT_EQ (top[afterCategories + 2].id, 9001);
    EXPECT_EQ (top[afterCategories + 3].id, 9002);
    EXPECT_EQ (top[afterCategories + 4].id, 9003);
    EXPECT_EQ (top[afterCategories + 2].text, "Save preset...");

    const auto favouriteItems = entries (*favourites->subMenu);
    ASSERT_EQ (favouriteItems.size(), 2u);
    EXPECT_EQ (favouriteItems[0].text, tdr::presets[3].name);
    // Index 3 gives id 4, which keeps 0 free for a menu closed without a choice.
    EXPECT_EQ (favouriteItems[0].id, 4);
    EXPECT_TRUE (favouriteItems[0].ticked && favouriteItems[0].starred);
    EXPECT_EQ (favouriteItems[1].text, "alpha  (user)");

    const auto mine = entries (*findEntry (top, "MY PRESETS (3)")->subMenu);
    ASSERT_EQ (mine.size(), 3u);
    EXPECT_EQ (mine[0].text, "alpha");
    EXPECT_EQ (mine[1].text, "mid");
    EXPECT_EQ (mine[2].text, "zeta");
    EXPECT_TRUE (mine[0].starred);
    EXPECT_FALSE (mine[1].starred);

    // The category holding preset 3 is ticked, and its item carries the star.
    const auto* category = findEntry (top, tdr::presets[3].category);
    EXPECT_TRUE (category->ticked);
    const auto categoryItems = entries (*category->subMenu);
    const auto* item = findEntry (categoryItems, tdr::presets[3].name);
    ASSERT_NE (item, nullptr);
    EXPECT_TRUE (item->ticked && item->starred);

    // A user favourite is listed twice, with two ids that load the same file.
    const int favouriteId = favouriteItems[1].id, mineId = mine[0].id;
    EXPECT_NE (favouriteId, mineId);
    for (const int id : { favouriteId, mineId })
    {
        processor->loadPreset (0);
        e.handlePresetMenuResult (id);
        EXPECT_EQ (processor->parameters.state[stateKeys::userPresetName].toString(), "alpha");
    }

    // With a user preset shown, its items are the ticked ones.
    menu = e.buildPresetMenu();
    top = entries (menu);
    EXPECT_TRUE (findEntry (top, "MY PRESETS (3)")->ticked);
    EXPECT_FALSE (findEntry (top, tdr::presets[3].category)->ticked);
}

TEST_F (PresetBrowserTest, MenuResultsRunTheirActions)
{
    saveUserPresets ({ "gone" });
    auto& e = openEditor();
    (void) e.buildPresetMenu();

    // Pending parameter changes are committed before counting, so that the one added undo step can
    // be put down to the menu choice.
    processor->commitParameterChanges();
    const int before = undoSteps();
    e.handlePresetMenuResult (5);
    EXPECT_EQ (processor->getCurrentProgram(), 4);
    EXPECT_EQ (undoSteps(), before + 1);

    EXPECT_FALSE (e.favourites.onlyFavourites());
    e.handlePresetMenuResult (9999);
    EXPECT_TRUE (e.favourites.onlyFavourites());
    EXPECT_TRUE (e.favourites.getFile().loadFileAsString().startsWith ("#onlyFavs=1\r\n"));

    // A preset deleted between opening the menu and choosing it.
    processor->userPresetFolder().getChildFile ("gone.tdrpreset").deleteFile();
    // With one user preset saved and no favourites, 10001 is the id of "gone". Its file has
    // vanished, so the choice must end in a message.
    e.handlePresetMenuResult (10001);
    EXPECT_EQ (e.statusText, "Preset could not be loaded");
    e.statusText = {};
    e.handlePresetMenuResult (10099);  // out of range
    EXPECT_EQ (e.statusText, "Preset could not be loaded");

    e.statusText = {};
    // A popup menu reports 0 when it is closed without a choice; neither value may change the
    // program or leave a message.
    for (const int nothing : { 0, -1 })
        e.handlePresetMenuResult (nothing);
    EXPECT_EQ (processor->getCurrentProgram(), 4);
    EXPECT_TRUE (e.statusText.isEmpty());
}

TEST_F (PresetBrowserTest, ArrowsStepAndWrapThroughFactoryPresets)
{
    auto& e = openEditor();
    struct Case
    {
        int from, direction, expected;
    };
    // Indices run from 0 to 75, so one step back from 0 lands on 75 and one step on from 75 lands
    // on 0.
    for (const auto& c : { Case { 0, -1, 75 }, Case { 75, 1, 0 }, Case { 10, 1, 11 }, Case { 10, -1, 9 } })
    {
        processor->loadPreset (c.from);
        processor->commitParameterChanges();
        const int before = undoSteps();
        e.stepPreset (c.direction);
        EXPECT_EQ (processor->getCurrentProgram(), c.expected);
        EXPECT_EQ (undoSteps(), before + 1);
    }

    // Favourites only, with none: every preset. With preset 10 alone: preset 10 from anywhere.
    e.favourites.toggleOnlyFavourites();
    processor->loadPreset (30);
    click ("nextPreset");
    EXPECT_EQ (processor->getCurrentProgram(), 31);

    e.favourites.toggle (tdr::presets[10].name, false);
    for (const int from : { 0, 10, 11, 75 })
        for (const int direction : { -1, 1 })
        {
            processor->loadPreset (from);
            e.stepPreset (direction);
            EXPECT_EQ (processor->getCurrentProgram(), 10) << from << " " << direction;
        }

    // A user preset on show steps from the last factory preset.
    processor->loadPreset (20);
    // Only the state property is set, so a user preset is on show without a file while the current
    // program stays at 20.
    processor->parameters.state.setProperty (stateKeys::userPresetName, "mine", nullptr);
    // Switches favourites-only off again; left on, the step would go to preset 10, the sole
    // favourite, and not to 19.
    e.favourites.toggleOnlyFavourites();
    click ("prevPreset");
    EXPECT_EQ (processor->getCurrentProgram(), 19);
    EXPECT_FALSE (processor->parameters.state.hasProperty (stateKeys::userPresetName));
}

TEST_F (PresetBrowserTest, StarMarksTheShownPresetForEveryInstance)
{
    auto& e = openEditor();
    // A second window on the same processor. It gets no click, so it has to pick the change up in
    // a refresh.
    TindralEditor other (*processor);
    processor->loadPreset (7);
    const juce::String name = tdr::presets[7].name;

    click ("favourite");
    EXPECT_EQ (e.statusText, "Added to favourites: " + name);
    EXPECT_NEAR (e.statusTicks, 60, 1);  // a slow build may see one refresh tick while the click is handled
    e.timerCallback();
    EXPECT_TRUE (e.star.isFavourite());
    EXPECT_EQ (e.star.getOnColour(), e.look.accent);
    EXPECT_EQ (e.star.getOffColour(), e.look.muted);

    // The other window sees the change on its next refresh.
    other.timerCallback();
    EXPECT_TRUE (other.star.isFavourite());
    EXPECT_EQ (find<juce::Button> ("presetName").getButtonText(), name);

    click ("favourite");
    EXPECT_EQ (e.statusText, "Removed from favourites: " + name);

    // A user preset is starred under its own key.
    processor->parameters.state.setProperty (stateKeys::userPresetName, "mine", nullptr);
    click ("favourite");
    EXPECT_EQ (e.statusText, "Added to favourites: mine");
    EXPECT_TRUE (e.favourites.getKeys().contains ("user:mine"));
}
