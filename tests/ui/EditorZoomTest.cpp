#include "EditorTestSupport.h"

#include <cmath>
#include <vector>

namespace
{
juce::KeyPress withCtrl (int key) { return { key, juce::ModifierKeys::commandModifier, 0 }; }

juce::String storedZoom (const juce::File& settings)
{
    const auto xml = juce::parseXML (settings);
    return xml != nullptr ? xml->getStringAttribute ("zoom") : juce::String ("(no file)");
}

// The screen the editor's window must fit, for as long as the object lives.
struct Screen
{
    explicit Screen (juce::Rectangle<int> area) { TindralEditor::screenArea = [area] (const juce::Component&) { return area; }; }
    ~Screen() { TindralEditor::screenArea = nullptr; }
};

// Every zoom fits this screen, whatever the display the tests run on.
class ZoomTest : public uitest::EditorFixture
{
protected:
    Screen screen { { 0, 0, 3840, 2160 } };

    juce::File settingsFile() const { return processor->userSettingsFile(); }

    void writeSettings (const juce::String& attributes) const
    {
        ASSERT_TRUE (settingsFile().replaceWithText ("<?xml version=\"1.0\"?>\n<TindralSettings " + attributes + "/>\n"));
    }

    void writeSnapshot (const juce::Image& image, const juce::String& name) const
    {
        const juce::File snapshots (TINDRAL_SNAPSHOT_DIR);
        snapshots.createDirectory();
        const auto file = snapshots.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
};

// Mean squared step between neighbouring pixels' brightness: how sharp the edges in an image are.
double edgeEnergy (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto brightness = [&] (int x, int y) { return 255.0 * (double) data.getPixelColour (x, y).getPerceivedBrightness(); };
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y + 1 < image.getHeight(); ++y)
        for (int x = 0; x + 1 < image.getWidth(); ++x)
        {
            const double b = brightness (x, y);
            sum += std::pow (brightness (x + 1, y) - b, 2.0) + std::pow (brightness (x, y + 1) - b, 2.0);
            count += 2;
        }
    return sum / count;
}

// The caption "SOUND / TUNING" of the cached frame, drawn straight onto an image at `scale` over
// the panel colour found beside it in `caption`, a crop of a snapshot at that scale.
const juce::Rectangle<int> captionArea { 30, 114, 96, 14 };

juce::Image directCaption (const juce::Image& caption, float scale, juce::Colour colour)
{
    juce::Image direct (juce::Image::RGB, caption.getWidth(), caption.getHeight(), false);
    juce::Graphics g (direct);
    g.fillAll (caption.getPixelAt (caption.getWidth() - 1, 0));
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setColour (colour);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText ("SOUND / TUNING", 0, 0, 372, 14, juce::Justification::centredLeft);
    return direct;
}

// Every pixel of `large`, averaged over 2 x 2 blocks, against `small`: mean and largest difference
// of a colour channel, 0..255.
std::pair<double, int> halvedDifference (const juce::Image& large, const juce::Image& small)
{
    const juce::Image::BitmapData big (large, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData one (small, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    int largest = 0;
    for (int y = 0; y < small.getHeight(); ++y)
        for (int x = 0; x < small.getWidth(); ++x)
        {
            const auto c = one.getPixelColour (x, y);
            const juce::Colour block[] = { big.getPixelColour (2 * x, 2 * y), big.getPixelColour (2 * x + 1, 2 * y),
                                           big.getPixelColour (2 * x, 2 * y + 1), big.getPixelColour (2 * x + 1, 2 * y + 1) };
            const auto channel = [&] (auto get) { return (get (block[0]) + get (block[1]) + get (block[2]) + get (block[3]) + 2) / 4; };
            const int d[] = { std::abs (channel ([] (juce::Colour k) { return (int) k.getRed(); }) - (int) c.getRed()),
                              std::abs (channel ([] (juce::Colour k) { return (int) k.getGreen(); }) - (int) c.getGreen()),
                              std::abs (channel ([] (juce::Colour k) { return (int) k.getBlue(); }) - (int) c.getBlue()) };
            for (const int v : d)
            {
                sum += v;
                largest = std::max (largest, v);
            }
        }
    return { sum / (3.0 * small.getWidth() * small.getHeight()), largest };
}
} // namespace

TEST_F (ZoomTest, StepsKeysMenuAndLimits)
{
    auto& e = openEditor();
    EXPECT_EQ (e.zoom(), 100);
    EXPECT_EQ (e.getWidth(), 1120);
    EXPECT_EQ (e.getHeight(), 800);

    struct Row
    {
        int from;
        int key;
        int to;
    };
    const Row rows[] = {
        { 100, '=', 125 }, { 125, '=', 150 }, { 150, '+', 200 }, { 200, '=', 200 },                          // up to the limit
        { 100, '-', 75 }, { 75, '-', 75 }, { 200, juce::KeyPress::numberPadSubtract, 150 },                  // down to the limit
        { 150, '0', 100 }, { 75, '0', 100 }, { 75, juce::KeyPress::numberPadAdd, 100 },                      // back to 100 %
    };
    for (const auto& row : rows)
    {
        e.setZoom (row.from);
        processor->saveEditorZoom (row.from);
        EXPECT_TRUE (e.keyPressed (withCtrl (row.key))) << row.from << " " << row.key;
        EXPECT_EQ (e.zoom(), row.to) << row.from << " " << row.key;
        EXPECT_EQ (e.getWidth(), 1120 * row.to / 100);
        EXPECT_EQ (e.getHeight(), 800 * row.to / 100);
        EXPECT_EQ (storedZoom (settingsFile()), juce::String (row.to));
    }
    EXPECT_FALSE (e.keyPressed (juce::KeyPress ('=')));  // without Ctrl the key is someone else's
    EXPECT_FALSE (e.keyPressed (withCtrl ('z')));
    EXPECT_EQ (e.zoom(), 100);

    // The menu lists every step and ticks the one on show.
    e.setZoom (150);
    std::vector<int> ids, ticked;
    for (juce::PopupMenu::MenuItemIterator item (e.buildZoomMenu()); item.next();)
        if (! item.getItem().isSectionHeader)
        {
            ids.push_back (item.getItem().itemID);
            if (item.getItem().isTicked)
                ticked.push_back (item.getItem().itemID);
        }
    EXPECT_EQ (ids, (std::vector<int> { 75, 100, 125, 150, 200 }));
    EXPECT_EQ (ticked, std::vector<int> { 150 });

    // A right-click on the header band (here the logo) opens it; one below the band does not.
    const auto rightClickAt = [&e] (float x, float y)
    {
        const auto now = juce::Time::getCurrentTime();
        e.mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &e.surface(), &e.surface(), now, { x, y }, now, 1, false });
    };
    rightClickAt (60.0f, 28.0f);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    uitest::pumpMessages();
    rightClickAt (60.0f, 300.0f);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    uitest::pumpMessages();
    EXPECT_EQ (e.zoom(), 150);  // a dismissed menu changes nothing
}

TEST_F (ZoomTest, SettingsFileKeepsTheZoomAndRejectsDamagedValues)
{
    struct Row
    {
        const char* stored;  // the attribute as the file holds it; nullptr: no attribute
        int opensAt;
    };
    const Row rows[] = {
        { nullptr, 100 }, { "150", 150 }, { "75", 75 }, { " 200 ", 200 },
        { "137", 100 }, { "abc", 100 }, { "", 100 }, { "nan", 100 }, { "-75", 100 }, { "1.5e2", 100 }, { "99999999999", 100 },
    };
    for (const auto& row : rows)
    {
        writeSettings (row.stored != nullptr ? "tooltips=\"0\" zoom=\"" + juce::String (row.stored) + "\"" : juce::String ("tooltips=\"0\""));
        EXPECT_EQ (processor->editorZoom(), row.opensAt) << (row.stored != nullptr ? row.stored : "none");
        EXPECT_EQ (openEditor().zoom(), row.opensAt) << (row.stored != nullptr ? row.stored : "none");
        EXPECT_EQ (editor->getWidth(), 1120 * row.opensAt / 100);
    }
    settingsFile().replaceWithText ("zoom=\"150\"");  // not XML
    EXPECT_EQ (openEditor().zoom(), 100);

    // Chosen in the editor, kept beside "tooltips" by the tooltip switch and SAVE AS MY DEFAULT.
    settingsFile().deleteFile();
    auto& e = openEditor();
    e.chooseZoom (125);
    EXPECT_EQ (storedZoom (settingsFile()), "125");
    click ("tooltips");
    click ("saveDefault");
    const auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("zoom"), "125");
    EXPECT_EQ (xml->getStringAttribute ("tooltips"), "0");
    EXPECT_TRUE (xml->hasAttribute ("pitchMode"));
    EXPECT_FALSE (processor->saveEditorZoom (110));  // only the steps are stored
    EXPECT_EQ (storedZoom (settingsFile()), "125");

    // Another instance's editor takes the choice when it is next opened.
    TindralProcessor other (TindralProcessor::UserFiles { folder.getChildFile ("presets"), settingsFile() });
    auto otherEditor = std::make_unique<TindralEditor> (other);
    EXPECT_EQ (otherEditor->zoom(), 125);
    e.chooseZoom (200);
    EXPECT_EQ (otherEditor->zoom(), 125);
    otherEditor = std::make_unique<TindralEditor> (other);
    EXPECT_EQ (otherEditor->zoom(), 200);
}

TEST_F (ZoomTest, EveryControlAndHitAreaScalesWithTheZoom)
{
    auto& e = openEditor();
    for (const int page : { 0, 1, 2 })
    {
        e.setZoom (100);
        e.showPage (page);
        struct Placed
        {
            juce::Component* control;
            juce::Rectangle<float> bounds;
            juce::Component* underCentre;
        };
        std::vector<Placed> atHundred;
        for (auto* child : e.surface().getChildren())
            if (child->isVisible())
            {
                const auto bounds = e.getLocalArea (child, child->getLocalBounds().toFloat());
                atHundred.push_back ({ child, bounds, e.getComponentAt (bounds.getCentre()) });
            }
        ASSERT_GT (atHundred.size(), 20u);

        e.setZoom (150);
        EXPECT_EQ (e.getWidth(), 1680);
        EXPECT_EQ (e.getHeight(), 1200);
        for (const auto& [child, bounds, underCentre] : atHundred)
        {
            const auto id = child->getComponentID();
            EXPECT_EQ (e.getLocalArea (child, child->getLocalBounds().toFloat()), bounds * 1.5f) << id;
            EXPECT_EQ (child->getBounds().toFloat(), bounds) << id << ": laid out in surface pixels as at 100 %";
            // A press on its zoomed centre reaches what a press on its centre reached at 100 %.
            EXPECT_EQ (e.getComponentAt (bounds.getCentre() * 1.5f), underCentre) << id;
        }
    }
}

TEST_F (ZoomTest, ThresholdDragMapsTheSameDecibelsAtEveryZoom)
{
    auto& e = openEditor();
    e.addToDesktop (0);
    e.setVisible (true);
    for (const int zoom : TindralProcessor::zoomSteps)
    {
        e.setZoom (zoom);
        auto* peer = e.getPeer();
        ASSERT_NE (peer, nullptr);
        const float scale = (float) zoom / 100.0f;
        // Pointer events as the window system delivers them, at window positions.
        const auto pointer = [&] (float surfaceX, float surfaceY, bool down)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { surfaceX * scale, surfaceY * scale },
                                    down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        };
        pointer (700.0f, 216.0f, false);
        pointer (800.0f, 216.0f, false);
        pointer (800.0f, 216.0f, true);
        EXPECT_TRUE (e.thresholdDragging) << zoom;
        EXPECT_NEAR (raw ("threshold"), -60.0f, 0.01f) << zoom;
        pointer (1093.0f, 216.0f, true);
        EXPECT_NEAR (raw ("threshold"), -6.0f, 0.01f) << zoom;
        pointer (945.0f, 400.0f, true);
        EXPECT_NEAR (raw ("threshold"), -30.0f, 0.01f) << zoom;
        pointer (945.0f, 400.0f, false);
        EXPECT_FALSE (e.thresholdDragging) << zoom;

        // A press just beside the handle misses at every zoom.
        pointer (794.0f, 216.0f, false);
        pointer (794.0f, 216.0f, true);
        EXPECT_FALSE (e.thresholdDragging) << zoom;
        pointer (794.0f, 216.0f, false);
    }
    e.removeFromDesktop();
}

TEST_F (ZoomTest, TwoHundredPercentIsSharpAndMatchesOneHundred)
{
    auto& e = openEditor();
    juce::Image shots[2];
    for (const int i : { 0, 1 })
    {
        e.setZoom (i == 0 ? 100 : 200);
        shots[i] = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        writeSnapshot (shots[i], i == 0 ? "layers-100" : "layers-200");
    }
    ASSERT_EQ (shots[1].getWidth(), 2240);
    ASSERT_EQ (shots[1].getHeight(), 1600);
    const juce::Rectangle<int> corner { 0, 0, 420, 250 };  // the crops in docs/
    writeSnapshot (shots[0].getClippedImage (corner), "zoom-100");
    writeSnapshot (shots[1].getClippedImage (corner * 2), "zoom-200");

    // Scaled down by two, 200 % is the 100 % picture, antialiasing aside.
    const auto [mean, largest] = halvedDifference (shots[1], shots[0]);
    EXPECT_LT (mean, 2.0) << "largest " << largest;

    // A caption of the cached frame ("SOUND / TUNING") has edges as sharp as the same text drawn
    // straight onto a 2x image, and clearly sharper than the 100 % frame magnified.
    const auto zoomed = shots[1].getClippedImage (captionArea * 2).createCopy();
    const auto direct = directCaption (zoomed, 2.0f, e.look.muted);
    juce::Image magnified (juce::Image::RGB, zoomed.getWidth(), zoomed.getHeight(), false);
    {
        juce::Graphics g (magnified);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (shots[0].getClippedImage (captionArea), juce::AffineTransform::scale (2.0f));
    }
    writeSnapshot (zoomed, "caption-200");
    writeSnapshot (direct, "caption-direct");
    writeSnapshot (magnified, "caption-magnified");
    const double sharpness = edgeEnergy (zoomed), reference = edgeEnergy (direct), blurred = edgeEnergy (magnified);
    RecordProperty ("halvedDifference", juce::String (mean, 3).toStdString() + " mean, " + std::to_string (largest) + " largest");
    RecordProperty ("edgeEnergy", juce::String (sharpness, 1).toStdString() + " at 200 %, " + juce::String (reference, 1).toStdString()
                                      + " drawn directly, " + juce::String (blurred, 1).toStdString() + " magnified from 100 %");
    EXPECT_GT (sharpness, 0.85 * reference) << sharpness << " / " << reference << " / " << blurred;
    EXPECT_GT (sharpness, 1.4 * blurred) << sharpness << " / " << reference << " / " << blurred;
}

TEST_F (ZoomTest, OpensAtTheLargestZoomThatFitsTheScreen)
{
    struct Row
    {
        int wanted;
        juce::Rectangle<int> area;
        float hostScale;
        int fits;
    };
    const Row rows[] = {
        { 200, { 0, 0, 3840, 2100 }, 1.0f, 200 },
        { 200, { 0, 0, 1920, 1050 }, 1.0f, 125 },  // 1000 + title bar fits 1050, 1200 does not
        { 100, { 0, 0, 1366, 740 }, 1.0f, 75 },    // a 1366 x 768 laptop with its panel
        { 150, { 0, 0, 2560, 1400 }, 2.0f, 75 },   // the host's scale counts too
        { 100, { 0, 0, 640, 480 }, 1.0f, 75 },     // nothing fits: the smallest step
        { 150, {}, 1.0f, 150 },                    // no screen known
    };
    for (const auto& row : rows)
        EXPECT_EQ (TindralEditor::fittingZoom (row.wanted, row.area, row.hostScale), row.fits) << row.wanted << " " << row.area.toString();

    processor->saveEditorZoom (150);
    const Screen laptop { { 0, 0, 1366, 740 } };
    auto& e = openEditor();
    EXPECT_EQ (e.zoom(), 75);
    EXPECT_EQ (e.getWidth(), 840);
    EXPECT_EQ (e.getHeight(), 600);
    EXPECT_EQ (e.statusLine(), "Zoom 150 % does not fit this screen: shown at 75 %");
    EXPECT_EQ (processor->editorZoom(), 150);  // the choice stays the user's, for larger screens

    // A choice that fits is shown as it is, without a message.
    e.statusTicks = 0;
    e.chooseZoom (75);
    EXPECT_EQ (e.statusLine(), "Green = ON   /   Red = OFF");
}

// The wrappers set the host's scale only after the editor is made: the zoom that fitted at 1 is
// checked again when the scale arrives, and the stored choice comes back when it fits again.
TEST_F (ZoomTest, ALaterHostScaleChecksTheZoomAgain)
{
    processor->saveEditorZoom (200);
    const Screen fullHd { { 0, 0, 1920, 1080 } };
    auto& e = openEditor();
    EXPECT_EQ (e.zoom(), 125);

    e.statusTicks = 0;
    e.setScaleFactor (2.0f);
    EXPECT_EQ (e.zoom(), 75);
    EXPECT_LE (2 * e.getWidth(), 1920);
    EXPECT_EQ (e.statusLine(), "Zoom 200 % does not fit this screen: shown at 75 %");

    e.setScaleFactor (1.0f);
    EXPECT_EQ (e.zoom(), 125);
    EXPECT_EQ (processor->editorZoom(), 200);
}

TEST_F (ZoomTest, HostScaleMultipliesWithTheZoomAndTheHostHearsOfEveryChange)
{
    // The plug-in wrappers' side: the VST3 one sizes its window to the editor's transformed bounds
    // when they change, the LV2 one asks for a new size when the editor is resized.
    struct HostWindow : juce::Component, juce::ComponentListener
    {
        void childBoundsChanged (juce::Component* child) override { requested = getLocalArea (child, child->getLocalBounds()); }
        void componentMovedOrResized (juce::Component& editor, bool, bool wasResized) override
        {
            if (wasResized)
                resizes.push_back (getLocalArea (&editor, editor.getLocalBounds()));
        }
        juce::Rectangle<int> requested;
        std::vector<juce::Rectangle<int>> resizes;
    } host;
    host.setSize (3360, 2400);
    const Screen large { { 0, 0, 7680, 4320 } };

    auto& e = openEditor();
    host.addAndMakeVisible (e);
    e.addComponentListener (&host);
    e.setScaleFactor (1.5f);  // as a VST3 or LV2 host's content scale arrives
    EXPECT_EQ (host.requested, juce::Rectangle<int> (0, 0, 1680, 1200));
    e.chooseZoom (200);
    EXPECT_EQ (e.getWidth(), 2240);
    EXPECT_EQ (host.requested, juce::Rectangle<int> (0, 0, 3360, 2400));
    ASSERT_FALSE (host.resizes.empty());
    EXPECT_EQ (host.resizes.back(), juce::Rectangle<int> (0, 0, 3360, 2400));
    EXPECT_TRUE (e.keyPressed (withCtrl ('-')));
    EXPECT_EQ (host.requested, juce::Rectangle<int> (0, 0, 2520, 1800));
    EXPECT_EQ (host.resizes.back(), juce::Rectangle<int> (0, 0, 2520, 1800));
    e.chooseZoom (200);

    // In the host's window, at three physical pixels a surface pixel, the cached frame is drawn at
    // that scale: its captions are as sharp as text drawn straight at it.
    const auto caption = host.createComponentSnapshot (captionArea * 3, true, 1.0f);
    const auto direct = directCaption (caption, 3.0f, e.look.muted);
    writeSnapshot (caption, "caption-300");
    EXPECT_GT (edgeEnergy (caption), 0.85 * edgeEnergy (direct)) << edgeEnergy (caption) << " / " << edgeEnergy (direct);
    e.removeComponentListener (&host);
    host.removeChildComponent (&e);
}
