// The user manual (docs/manual.md) checked against the product it describes. Its conventions:
// on-screen labels in bold (**THRESH**), parameters as `id` "Name" with their range and default in
// the tables' Range and Default columns, tooltips quoted in italics (*"..."*), file paths and
// renderer options in code spans, renderer examples as indented code lines.
#include "EditorTestSupport.h"

#include "dsp/library/LibraryTable.h"
#include "plugin/FactoryPresets.h"

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
const juce::File sourceRoot { TINDRAL_SOURCE_DIR };
const juce::File binaryRoot { TINDRAL_BINARY_DIR };  // the build folder the test runs from

// Runs of blanks and line breaks as one blank, so a label may wrap in the manual and keep the
// editor's double spaces ("NOTES  /  SYNC").
juce::String normalised (const juce::String& text)
{
    auto words = juce::StringArray::fromTokens (text, " \t\r\n", {});
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

std::vector<std::vector<std::string>> matchesOf (const std::string& text, const std::string& pattern)
{
    std::vector<std::vector<std::string>> found;
    const std::regex expression (pattern);
    for (auto it = std::sregex_iterator (text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it)
    {
        std::vector<std::string> groups;
        for (size_t i = 0; i < it->size(); ++i)
            groups.push_back ((*it)[i].str());
        found.push_back (groups);
    }
    return found;
}

// The manual's text without its indented code lines, and those lines on their own.
struct Manual
{
    juce::String prose;
    juce::StringArray codeLines;

    static Manual read()
    {
        Manual manual;
        const auto file = sourceRoot.getChildFile ("docs/manual.md");
        for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
        {
            if (line.startsWith ("    ") && line.trim().isNotEmpty())
                manual.codeLines.add (line.trim());
            else
                manual.prose << line << "\n";
        }
        return manual;
    }

    std::string text() const { return prose.toStdString(); }

    // The code spans of the prose: every second piece between backticks.
    juce::StringArray codeSpans() const
    {
        const auto pieces = juce::StringArray::fromTokens (prose, "`", {});
        juce::StringArray spans;
        for (int i = 1; i < pieces.size(); i += 2)
            spans.add (pieces[i]);
        return spans;
    }
};

// A label with its trailing punctuation and count openers cut ("MY PRESETS (" shows "MY PRESETS (3)").
juce::String withoutTrailingPunctuation (juce::String text)
{
    while (text.isNotEmpty() && ! juce::CharacterFunctions::isLetterOrDigit (text.getLastCharacter()))
        text = text.dropLastCharacters (1);
    return text;
}

// String literals of the editor's sources: the captions, panel titles and menu items it paints
// or builds, which are not components of their own.
juce::StringArray editorSourceLiterals()
{
    juce::StringArray literals;
    for (const auto& entry : juce::RangedDirectoryIterator (sourceRoot.getChildFile ("ui"), false, "*.cpp;*.h"))
        for (const auto& match : matchesOf (entry.getFile().loadFileAsString().toStdString(), R"re("((?:[^"\\\n]|\\.)*)")re"))
            for (const auto& piece : juce::StringArray::fromTokens (juce::String (match[1]).replace ("\\n", "\n"), "\n", {}))
                literals.add (piece);
    return literals;
}

class ManualTest : public uitest::EditorFixture
{
protected:
    // Every text a user sees on the window or in its menus, and every tooltip.
    void collectEditorTexts()
    {
        auto& window = openEditor();
        std::function<void (juce::Component&)> visit = [&] (juce::Component& component)
        {
            if (auto* button = dynamic_cast<juce::Button*> (&component))
            {
                for (const auto& line : juce::StringArray::fromLines (button->getButtonText()))
                    labels.add (line);
                const bool showsText = dynamic_cast<juce::TextButton*> (button) != nullptr;  // the star is drawn
                if (showsText && ! component.getComponentID().startsWith ("sound") && button->getButtonText().isNotEmpty())
                    buttonTexts.add (button->getButtonText());
            }
            if (auto* label = dynamic_cast<juce::Label*> (&component))
                labels.add (label->getText());
            labels.add (component.getTitle());
            if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&component))
            {
                tooltips.add (normalised (client->getTooltip()));
                labels.add (client->getTooltip());  // the theme swatches are named by theirs
            }
            for (auto* child : component.getChildren())
                visit (*child);
        };
        visit (window);

        labels.addArray (editorSourceLiterals());
        for (const auto& sound : tdr::textures)
            labels.add (sound.name);
        for (const auto& preset : tdr::presets)
        {
            labels.add (preset.name);
            labels.add (preset.category);
        }

        for (const auto& label : juce::StringArray (labels))
            labels.add (withoutTrailingPunctuation (label));
        for (auto& label : labels)
            label = normalised (label);
        labels.removeEmptyStrings();
    }

    juce::RangedAudioParameter* parameter (const juce::String& id) const { return processor->parameters.getParameter (id); }

    // The text a parameter's range and default read in the manual's tables.
    static juce::String rangeText (juce::RangedAudioParameter& p)
    {
        if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
            return "Off / On";
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
            return choice->choices.joinIntoString (", ");
        return p.getText (0.0f, 100) + " to " + p.getText (1.0f, 100);
    }

    // A table cell reads `expected`, or does so before a parenthesised remark ("60 (C4)" reads 60).
    static bool cellReads (const juce::String& cell, const juce::String& expected)
    {
        const auto text = cell.trim();
        const auto withoutRemark = text.endsWithChar (')') ? text.upToLastOccurrenceOf (" (", false, false).trim() : text;
        return text.equalsIgnoreCase (expected) || withoutRemark.equalsIgnoreCase (expected);
    }

    juce::StringArray labels, buttonTexts, tooltips;
    const Manual manual = Manual::read();
};

TEST_F (ManualTest, namesOnlyLabelsTheEditorShows)
{
    collectEditorTexts();
    ASSERT_TRUE (manual.prose.contains ("## The LAYERS page"));

    juce::StringArray unknown;
    for (const auto& match : matchesOf (manual.text(), R"(\*\*([^*]+)\*\*)"))
        if (! labels.contains (normalised (match[1]), true))
            unknown.addIfNotAlreadyThere (match[1]);
    EXPECT_TRUE (unknown.isEmpty()) << "not a label of the editor: " << unknown.joinIntoString (" | ");
}

TEST_F (ManualTest, explainsEveryButtonAndEveryParameter)
{
    collectEditorTexts();
    const auto bold = [this] (const juce::String& text) { return normalised (manual.prose).containsIgnoreCase ("**" + normalised (text) + "**"); };

    juce::StringArray missing;
    for (const auto& text : buttonTexts)
        if (! bold (text))
            missing.addIfNotAlreadyThere (text);

    // Layer parameters are explained once, in their layer 1 form.
    for (auto* p : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto id = ranged->getParameterID();
            if (! id.startsWith ("l2") && ! id.startsWith ("l3") && ! manual.prose.contains ("`" + id + "`"))
                missing.add (id);
        }
    EXPECT_TRUE (missing.isEmpty()) << "not in the manual: " << missing.joinIntoString (" | ");
}

TEST_F (ManualTest, quotesTooltipsAsTheyRead)
{
    collectEditorTexts();
    const auto quotes = matchesOf (manual.text(), R"re(\*"([^"]+)"\*)re");
    ASSERT_FALSE (quotes.empty());
    for (const auto& quote : quotes)
    {
        const auto text = normalised (quote[1]);
        const bool found = std::any_of (tooltips.begin(), tooltips.end(), [&] (const juce::String& tip) { return tip.contains (text); });
        EXPECT_TRUE (found) << "no tooltip reads: " << text;
    }
}

TEST_F (ManualTest, parametersHaveTheirNamesRangesAndDefaults)
{
    const auto text = manual.text();

    // Every `id` "Name" pair, wherever it stands.
    int pairs = 0;
    for (const auto& match : matchesOf (text, R"re(`([A-Za-z0-9]+)` "([^"]+)")re"))
    {
        ++pairs;
        auto* p = parameter (match[1]);
        ASSERT_NE (p, nullptr) << "no parameter " << match[1];
        EXPECT_EQ (p->getName (100), juce::String (match[2])) << match[1];
    }
    EXPECT_GT (pairs, 50);

    // Every single-word code span is a parameter id.
    for (const auto& span : manual.codeSpans())
    {
        if (span.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
        {
            EXPECT_NE (parameter (span), nullptr) << "no parameter " << span;
        }
    }

    // Tables: the Range and Default cells of a row whose Parameter cell names one parameter.
    int rowsChecked = 0;
    juce::StringArray header;
    for (const auto& line : juce::StringArray::fromLines (manual.prose))
    {
        if (! line.startsWithChar ('|'))
        {
            header.clear();
            continue;
        }
        auto cells = juce::StringArray::fromTokens (line.trim().substring (1, line.trim().length() - 1), "|", {});
        for (auto& cell : cells)
            cell = cell.trim();
        if (header.isEmpty())
        {
            header = cells;
            continue;
        }
        const int parameterColumn = header.indexOf ("Parameter"), rangeColumn = header.indexOf ("Range"), defaultColumn = header.indexOf ("Default");
        const int startColumn = header.indexOf ("Soft Focus Lead");  // what a new instance opens on
        if (parameterColumn < 0 || cells.size() != header.size())
            continue;
        const auto single = matchesOf (cells[parameterColumn].toStdString(), R"re(^`([A-Za-z0-9]+)` "[^"]+"$)re");
        if (single.empty())
            continue;

        auto* p = parameter (single[0][1]);
        ASSERT_NE (p, nullptr) << line;
        ++rowsChecked;
        if (rangeColumn >= 0 && cells[rangeColumn].isNotEmpty())
        {
            EXPECT_TRUE (cellReads (cells[rangeColumn], rangeText (*p))) << line << "\n  the range reads " << rangeText (*p);
        }
        if (defaultColumn >= 0 && cells[defaultColumn].isNotEmpty())
        {
            const auto defaultText = p->getText (p->getDefaultValue(), 100);
            EXPECT_TRUE (cellReads (cells[defaultColumn], defaultText)) << line << "\n  the default reads " << defaultText;
        }
        if (startColumn >= 0 && cells[startColumn].isNotEmpty())
        {
            const auto startText = p->getText (p->getValue(), 100);
            EXPECT_TRUE (cellReads (cells[startColumn], startText)) << line << "\n  a new instance reads " << startText;
        }
    }
    EXPECT_GT (rowsChecked, 50);
}

TEST_F (ManualTest, filePathsExist)
{
    // Where the plug-in keeps the user's files, as a user writes them: "~" for the home folder.
    const auto home = juce::File ("~").getFullPathName();
    const auto standard = TindralProcessor::UserFiles::standard();
    juce::StringArray userFiles;
    for (const auto& file : { standard.presetFolder, standard.settingsFile, favouritesFile() })
    {
        ASSERT_TRUE (file.getFullPathName().startsWith (home + "/")) << file.getFullPathName();
        userFiles.add ("~" + file.getFullPathName().substring (home.length()));
    }
    const auto runScript = sourceRoot.getChildFile ("scripts/run.sh").loadFileAsString();

    // The standalone app's settings file, where JUCE's standalone apps keep theirs: on Linux in
    // ~/.config, on Windows in a folder of the app's name in the application-data folder.
    juce::PropertiesFile::Options appSettings;
    appSettings.applicationName = JucePlugin_Name;
    appSettings.filenameSuffix = ".settings";
    appSettings.folderName = "~/.config";
    userFiles.add ("~" + appSettings.getDefaultFile().getFullPathName().substring (home.length()));

    // The same files on Windows, as a user finds them there: the music folder is
    // %USERPROFILE%\Music and the application-data folder %APPDATA%.
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto onWindows = [] (const juce::String& root, const juce::File& file, const juce::File& from)
    {
        return root + "\\" + file.getRelativePathFrom (from).replaceCharacter ('/', '\\');
    };
    juce::StringArray windowsPlaces { onWindows ("%USERPROFILE%\\Music", standard.presetFolder, music),
                                      onWindows ("%APPDATA%", standard.settingsFile, appData),
                                      onWindows ("%APPDATA%", favouritesFile(), appData),
                                      juce::String ("%APPDATA%\\") + JucePlugin_Name + "\\" + JucePlugin_Name + ".settings" };

    // Where the Windows installer puts Tindral, read from its script: the plug-in's folder, the
    // install folder and the files it writes there.
    const auto installer = sourceRoot.getChildFile ("packaging/windows/tindral.nsi").loadFileAsString().toStdString();
    std::vector<std::pair<std::string, std::string>> defines { { "$PROGRAMFILES64", "C:\\Program Files" },
                                                               { "$COMMONFILES64", "C:\\Program Files\\Common Files" } };
    for (const auto& match : matchesOf (installer, R"re(!define (\w+) "([^"]*)")re"))
        defines.insert (defines.begin(), { "${" + match[1] + "}", match[2] });
    const auto expand = [&] (juce::String text)
    {
        for (const auto& [name, value] : defines)
            text = text.replace (juce::String (name), juce::String (value));
        return text;
    };
    const auto installFolders = matchesOf (installer, R"re(InstallDir "([^"]+)")re");
    ASSERT_EQ (installFolders.size(), 1u);
    const auto installFolder = expand (installFolders[0][1]);
    windowsPlaces.add (installFolder);
    windowsPlaces.add (expand ("${VST3_DIR}"));
    for (const auto& match : matchesOf (installer, R"re((?:File "\$\{STAGE\}\\|WriteUninstaller "\$INSTDIR\\)([^"\\*]+)")re"))
        windowsPlaces.add (installFolder + "\\" + expand (match[1]));

    // Where a build puts its programs, as they lie in build/ after scripts/build.sh (a Release build).
    juce::StringArray builtPrograms;
    for (const auto& program : { juce::File (TINDRAL_RENDER_EXE), juce::File (TINDRAL_STANDALONE_EXE) })
        builtPrograms.add ("build/" + program.getRelativePathFrom (binaryRoot).replace ("/" TINDRAL_BUILD_TYPE "/", "/Release/"));

    // What the Linux package installs outside the plug-in folders.
    const juce::StringArray packaged { "/usr/bin/tindral", "/usr/bin/tindral-render" };

    int paths = 0, windowsPaths = 0;
    for (const auto& span : manual.codeSpans())
    {
        if (span.containsChar ('\\'))
        {
            ++windowsPaths;
            const auto path = span.trimCharactersAtEnd ("\\");
            const bool known = std::any_of (windowsPlaces.begin(), windowsPlaces.end(),
                                            [&] (const juce::String& f) { return f == path || f.startsWith (path + "\\"); });
            EXPECT_TRUE (known) << "not a place on Windows: " << path << " (known: " << windowsPlaces.joinIntoString (", ") << ")";
            continue;
        }
        if (! span.containsChar ('/') || (span.containsChar (' ') && ! span.startsWith ("~/")))
            continue;  // not a path, or a command line
        const auto path = span.trimCharactersAtEnd ("/");
        ++paths;
        if (path.startsWith ("~/"))
        {
            const bool user = std::any_of (userFiles.begin(), userFiles.end(),
                                           [&] (const juce::String& f) { return f == path || f.startsWith (path + "/"); });
            const bool installedByRunScript = runScript.contains ("\"$HOME/" + path.substring (2) + "\"");
            EXPECT_TRUE (user || installedByRunScript) << "not a documented place: " << path;
        }
        else if (path.startsWithChar ('/'))
        {
            EXPECT_TRUE (packaged.contains (path)) << "not installed by the package: " << path;
        }
        else if (path.startsWith ("build/"))
        {
            EXPECT_TRUE (builtPrograms.contains (path)) << "not a built program: " << path << " (built: " << builtPrograms.joinIntoString (", ") << ")";
        }
        else
        {
            EXPECT_TRUE (sourceRoot.getChildFile (path).exists()) << "not in the source tree: " << path;
        }
    }
    EXPECT_GT (paths, 5);
    EXPECT_GT (windowsPaths, 5);

    // Links and pictures, and the sections the contents and cross references point to.
    juce::StringArray anchors;
    for (const auto& line : juce::StringArray::fromLines (manual.prose))
        if (line.startsWith ("#"))
        {
            juce::String anchor;
            for (auto c : line.trimCharactersAtStart ("#").trim().toLowerCase())
                if (juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == '_')
                    anchor += juce::String::charToString (c);
                else if (c == ' ')
                    anchor += "-";
            anchors.add (anchor);
        }
    for (const auto& match : matchesOf (manual.text(), R"(\]\(([^)]+)\))"))
    {
        const juce::String target (match[1]);
        if (target.startsWithChar ('#'))
        {
            EXPECT_TRUE (anchors.contains (target.substring (1))) << "no section " << target;
        }
        else
        {
            EXPECT_TRUE (sourceRoot.getChildFile ("docs").getChildFile (target).existsAsFile()) << "no file " << target;
        }
    }
}

TEST_F (ManualTest, rendererExamplesUseItsOptions)
{
    juce::ChildProcess help;
    ASSERT_TRUE (help.start (juce::StringArray { TINDRAL_RENDER_EXE, "--help" }));
    const auto helpText = help.readAllProcessOutput();
    std::set<std::string> options;
    for (const auto& match : matchesOf (helpText.toStdString(), R"((^|[ ,])(--?[a-z][a-z-]*))"))
        options.insert (match[2]);
    ASSERT_GT (options.size(), 15u);

    const auto isRenderer = [] (const juce::String& word) { return word == "tindral-render" || word.endsWith ("/tindral-render"); };
    juce::StringArray commands;
    for (const auto& line : manual.codeLines)
        if (isRenderer (line.upToFirstOccurrenceOf (" ", false, false)))
            commands.add (line);
    for (const auto& span : manual.codeSpans())
    {
        if (span.startsWith ("-") || isRenderer (span.upToFirstOccurrenceOf (" ", false, false)))
            commands.add (span);
    }
    ASSERT_GE (commands.size(), 7);

    for (const auto& command : commands)
    {
        juce::StringArray words;
        words.addTokens (command, " ", "\"");
        for (int i = 0; i < words.size(); ++i)
        {
            const auto word = words[i].unquoted();
            if (! word.startsWith ("-"))
                continue;
            const auto option = word.upToFirstOccurrenceOf ("=", false, false);
            EXPECT_EQ (options.count (option.toStdString()), 1u) << "no option " << option << " in: " << command;

            const auto value = words[i + 1].unquoted();
            if (option == "--set" && value.isNotEmpty())
            {
                EXPECT_NE (parameter (value.upToFirstOccurrenceOf ("=", false, false)), nullptr) << command;
            }
            if (option == "--preset" && value.isNotEmpty())
            {
                const auto isPreset = [&] (const tdr::Preset& p) { return value.equalsIgnoreCase (p.name); };
                EXPECT_TRUE (std::any_of (tdr::presets.begin(), tdr::presets.end(), isPreset)) << "no factory preset " << value;
            }
        }
    }
}
} // namespace
