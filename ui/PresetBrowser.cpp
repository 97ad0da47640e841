// The top bar's preset browser: the preset menu, the arrows and the favourite star.
#include "ui/PluginEditor.h"

#include "plugin/FactoryPresets.h"

namespace
{
const char* const favouritesNotSaved = "Favourites could not be saved";

// Factory items use their preset index + 1, so the ids from 1 up to numPresets stay below the
// commands here, and user files count up from firstUserId. handlePresetMenuResult relies on this
// order: after the commands, anything below firstUserId is taken as a factory preset.
enum MenuIds
{
    saveId = 9001,
    loadId = 9002,
    revealId = 9003,
    onlyFavouritesId = 9999,
    firstUserId = 10001
};

// C++'s % keeps the sign of its left operand, hence the addition and second %. With 10 presets, -1
// % 10 is -1, plus 10 is 9, so stepping back from the first preset lands on the last; 10 wraps to
// 0.
int wrapPreset (int index) { return ((index % tdr::numPresets) + tdr::numPresets) % tdr::numPresets; }

// Lists each category once, in the order the preset table first mentions it, which is also the
// order of the submenus.
std::vector<std::string> factoryCategories()
{
    std::vector<std::string> categories;
    for (const auto& preset : tdr::presets)
        if (std::find (categories.begin(), categories.end(), preset.category) == categories.end())
            categories.emplace_back (preset.category);
    return categories;
}
} // namespace

juce::String TindralEditor::currentPresetName (bool& isUser) const
{
    const auto& state = processor.parameters.state;
    // The presence of the property alone marks a user preset; the program number is only consulted
    // without it.
    isUser = state.hasProperty (stateKeys::userPresetName);
    if (isUser)
        return state.getProperty (stateKeys::userPresetName).toString();
    return tdr::presets[(size_t) juce::jlimit (0, tdr::numPresets - 1, processor.getCurrentProgram())].name;
}

juce::Array<juce::File> TindralEditor::userPresetFiles() const
{
    // The search is not recursive, so presets in subfolders are not listed.
    return processor.userPresetFolder().findChildFiles (juce::File::findFiles, false, "*.tdrpreset");
}

juce::PopupMenu TindralEditor::buildPresetMenu()
{
    // Item ids are positions in this list, so it is emptied with each new menu and must stay
    // untouched until that menu's result is handled.
    presetMenuFiles.clear();
    bool shownIsUser = false;
    const auto shownName = currentPresetName (shownIsUser);
    const int current = processor.getCurrentProgram();
    const auto starImage = [this] { return halvane::starIcon (look.accent, true); };
    const auto isShownUser = [&] (const juce::File& file) { return shownIsUser && shownName == file.getFileNameWithoutExtension(); };
    // The processor still reports a program number while a user preset is on show, so without the
    // first test a factory item would be ticked as well.
    const auto isShownFactory = [&] (int i) { return ! shownIsUser && i == current; };

    // Each user file gets the id of its place in presetMenuFiles, so one file may appear twice.
    const auto addUserItem = [&] (juce::PopupMenu& menu, const juce::File& file, const juce::String& text, bool withStar)
    {
        // Added before the id is worked out: the first file makes the size 1 and gets 10001 + 1 -
        // 1 = 10001, which maps back to position 0.
        presetMenuFiles.add (file);
        juce::PopupMenu::Item item (text);
        item.setID (firstUserId + presetMenuFiles.size() - 1).setTicked (isShownUser (file));
        if (withStar)
            item.setImage (starImage());
        menu.addItem (std::move (item));
        return isShownUser (file);
    };

    juce::PopupMenu menu, favouritesMenu;
    menu.setLookAndFeel (&look);  // submenus take their parent's look
    int favouriteCount = 0;
    bool favouriteTicked = false;
    // Favourites are looked up with a factory or user flag, so a user preset that shares a factory
    // preset's name has its own star.
    for (int i = 0; i < tdr::numPresets; ++i)
        if (favourites.isFavourite (tdr::presets[(size_t) i].name, false))
        {
            favouritesMenu.addItem (juce::PopupMenu::Item (tdr::presets[(size_t) i].name).setID (i + 1).setTicked (isShownFactory (i)).setImage (starImage()));
            favouriteTicked = favouriteTicked || isShownFactory (i);
            ++favouriteCount;
        }
    for (const auto& file : userPresetFiles())
        if (favourites.isFavourite (file.getFileNameWithoutExtension(), true))
        {
            // addUserItem stands left of || because it also adds the item; the other way round,
            // once one entry was ticked the remaining files would be skipped.
            favouriteTicked = addUserItem (favouritesMenu, file, file.getFileNameWithoutExtension() + "  (user)", true) || favouriteTicked;
            ++favouriteCount;
        }
    if (favouriteCount == 0)
        favouritesMenu.addItem (juce::PopupMenu::Item ("Click the star next to a preset name to add it").setEnabled (false));
    // The tick is passed up to the submenu's own entry, so the path to the preset on show can be
    // seen before opening it.
    menu.addSubMenu ("FAVOURITES (" + juce::String (favouriteCount) + ")", favouritesMenu, true, starImage(), favouriteTicked);

    menu.addItem (juce::PopupMenu::Item ("Arrows browse favourites only").setID (onlyFavouritesId).setTicked (favourites.onlyFavourites()));
    menu.addSeparator();

    for (const auto& category : factoryCategories())
    {
        juce::PopupMenu categoryMenu;
        bool ticked = false;
        for (int i = 0; i < tdr::numPresets; ++i)
        {
            const auto& preset = tdr::presets[(size_t) i];
            if (category != preset.category)
                continue;
            juce::PopupMenu::Item item (preset.name);
            item.setID (i + 1).setTicked (isShownFactory (i));
            if (favourites.isFavourite (preset.name, false))
                item.setImage (starImage());
            categoryMenu.addItem (std::move (item));
            ticked = ticked || isShownFactory (i);
        }
        menu.addSubMenu (category, categoryMenu, true, nullptr, ticked);
    }
    menu.addSeparator();

    auto files = userPresetFiles();
    files.sort();
    juce::PopupMenu mine;
    bool mineTicked = false;
    for (const auto& file : files)
        mineTicked = addUserItem (mine, file, file.getFileNameWithoutExtension(),
                                  favourites.isFavourite (file.getFileNameWithoutExtension(), true)) || mineTicked;
    if (files.isEmpty())
        mine.addItem (juce::PopupMenu::Item ("(none yet - SAVE in the top bar makes one)").setEnabled (false));
    menu.addSubMenu ("MY PRESETS (" + juce::String (files.size()) + ")", mine, true, nullptr, mineTicked);

    menu.addItem (saveId, "Save preset...");
    menu.addItem (loadId, "Load preset from file...");
    menu.addItem (revealId, "Open my presets folder");
    return menu;
}

void TindralEditor::showPresetMenu()
{
    // The menu returns at once and its result arrives later, when the editor may already be
    // closed; the SafePointer is null by then.
    buildPresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (presetName),
                                     [editor = juce::Component::SafePointer<TindralEditor> (this)] (int result)
                                     {
                                         if (editor != nullptr)
                                             editor->handlePresetMenuResult (result);
                                     });
}

void TindralEditor::handlePresetMenuResult (int result)
{
    // JUCE reports 0 when a menu is dismissed without a choice, which is why factory ids start at
    // 1.
    if (result <= 0)
        return;

    switch (result)
    {
        case saveId: showSaveDialog(); return;
        case loadId: showLoadDialog(); return;
        case revealId: revealPresetFolder(); return;
        case onlyFavouritesId:
            favourites.toggleOnlyFavourites();
            if (favourites.lastSaveFailed())
                setStatus (favouritesNotSaved, 90);
            return;
        default: break;
    }

    // Reached only for presets, as the commands have returned above. The step is opened before
    // loading so that the load falls into it.
    beginUndoStep (UndoStep::plain);
    if (result < firstUserId)
    {
        processor.loadPreset (result - 1);
    }
    else
    {
        const int position = result - firstUserId;
        // A position outside the list yields an empty File instead of an out-of-range read.
        const auto file = juce::isPositiveAndBelow (position, presetMenuFiles.size()) ? presetMenuFiles[position] : juce::File();
        if (! processor.loadUserPreset (file))
            setStatus ("Preset could not be loaded", 90);
    }
    selectLayer (currentLayer);
}

void TindralEditor::stepPreset (int direction)
{
    beginUndoStep (UndoStep::plain);
    const int current = processor.getCurrentProgram();

    // The plain neighbour is the fallback: it stands when the favourites filter is off or no
    // factory preset is starred.
    int index = wrapPreset (current + direction);
    const auto isFavourite = [this] (int i) { return favourites.isFavourite (tdr::presets[(size_t) i].name, false); };
    if (favourites.onlyFavourites())
        for (int step = 1; step <= tdr::numPresets; ++step)
            if (const int candidate = wrapPreset (current + direction * step); isFavourite (candidate))
            {
                index = candidate;
                break;
            }

    processor.loadPreset (index);
    selectLayer (currentLayer);
}

void TindralEditor::toggleFavourite()
{
    bool isUser = false;
    const auto name = currentPresetName (isUser);
    const bool now = favourites.toggle (name, isUser);
    shownPreset = {};  // the star shows the change on the next refresh
    // Must follow the toggle, since it reports the latest save. On failure the star has still
    // changed in this instance's list, but not in the file.
    if (favourites.lastSaveFailed())
        setStatus (favouritesNotSaved, 90);
    else
        setStatus ((now ? "Added to favourites: " : "Removed from favourites: ") + name, 60);
}
