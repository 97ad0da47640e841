/*
 * Supplies the theme palettes and paints the editor's controls from the palette held in the look
 * object. The constructor loads the embedded typeface, measures how large the system really draws
 * it, and keeps a correction factor that displayFont applies. Palette changes run through
 * setPalette into setAccent, which copies the colours into JUCE's colour ids for the parts JUCE
 * still draws. The draw methods mostly read the palette fields directly, so ids and fields have to
 * be changed together to stay in step.
 */
#include "ui/TdrLook.h"

#include "BinaryData.h"

#include <cmath>
#include <cstring>

// Initialised by position, so the colours must follow the field order of TdrTheme: accent, soft,
// background centre, background edge, panel, border, muted. There is no text colour here; it stays
// the same across themes.
const std::array<TdrTheme, numThemes> themes { {
    { "Glow Moss", juce::Colour (0xFFB6D93B), juce::Colour (0xFF93AD9C), juce::Colour (0xFF1E3026),
      juce::Colour (0xFF080D0A), juce::Colour (0xFF131D17), juce::Colour (0xFF26382E), juce::Colour (0xFF7C9085) },
    { "Amber", juce::Colour (0xFFE87A24), juce::Colour (0xFFB3A490), juce::Colour (0xFF241D18),
      juce::Colour (0xFF090A0C), juce::Colour (0xFF17181C), juce::Colour (0xFF2B2E38), juce::Colour (0xFF7F8594) },
    { "Shadow Cyan", juce::Colour (0xFF38BDF8), juce::Colour (0xFF8EA7B8), juce::Colour (0xFF162834),
      juce::Colour (0xFF070A0D), juce::Colour (0xFF111B22), juce::Colour (0xFF213542), juce::Colour (0xFF738B9C) },
} };

namespace
{
constexpr float cornerRadius = 5.0f;
const juce::Colour popupBackground { 0xFF0D1210 };
const juce::Colour textEditorBackground { 0xFF0B0F0D };
const juce::Colour nearBlack { 0xFF0A0D0B };

// Signed values are two's complement: bytes FF 38 read as 65336, and subtracting 65536 gives -200.
// The caller must make sure that two bytes can be read at the pointer.
int bigEndian16 (const juce::uint8* at, bool isSigned)
{
    const int value = (at[0] << 8) | at[1];
    return isSigned && value >= 0x8000 ? value - 0x10000 : value;
}

// The cap height of a TrueType font over the ascent plus descent of its horizontal header, the
// height a font is sized by on Linux (FreeType); 0 when the file does not say.
float designedCapShare (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    // Walks the font's table directory, which has a 12-byte header followed by 16-byte entries,
    // and returns the start of the tagged table. The length is how many bytes the caller intends
    // to read, not the table's own size. A missing tag or data that ends too early gives null.
    const auto table = [&] (const char* tag, size_t length) -> const juce::uint8*
    {
        if (size < 12)
            return nullptr;
        const auto tables = (size_t) bigEndian16 (bytes + 4, false);
        // The entry's last byte is checked against the size before it is read, so a table count
        // larger than the data simply ends the search.
        for (size_t i = 0; i < tables && 12 + 16 * (i + 1) <= size; ++i)
        {
            const auto* entry = bytes + 12 + 16 * i;
            const auto offset = (size_t) juce::ByteOrder::bigEndianInt (entry + 8);
            if (std::memcmp (entry, tag, 4) == 0 && offset + length <= size)
                return bytes + offset;
        }
        return nullptr;
    };

    // The lengths cover the last field read from each table: the descent ends at byte 8 of hhea,
    // and the cap height ends at byte 90 of OS/2.
    const auto* hhea = table ("hhea", 8);
    const auto* os2 = table ("OS/2", 90);
    if (hhea == nullptr || os2 == nullptr || bigEndian16 (os2, false) < 2)  // sCapHeight came in version 2
        return 0.0f;
    // The descent is stored as a negative number, so subtracting it adds its depth: 800 - (-200) =
    // 1000. A cap height of 700 then gives a share of 0.7.
    const int ascentPlusDescent = bigEndian16 (hhea + 4, true) - bigEndian16 (hhea + 6, true);
    const int capHeight = bigEndian16 (os2 + 88, true);
    return ascentPlusDescent > 0 ? (float) capHeight / (float) ascentPlusDescent : 0.0f;
}

// The cap height of "H" as a typeface draws it, over the font's height.
float renderedCapShare (const juce::Typeface::Ptr& typeface)
{
    // The height cancels out in the division, so its value affects only precision. H has a flat
    // top and stands on the baseline, which makes its outline bounds the cap height. An empty
    // outline gives 0, which the constructor ignores.
    constexpr float height = 100.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (typeface).withHeight (height), "H", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds().getHeight() / height;
}
} // namespace

TdrLook::TdrLook()
{
    typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::MichromaRegular_ttf,
                                                        (size_t) BinaryData::MichromaRegular_ttfSize);

    // Systems size a font by different metrics: FreeType by the horizontal header's ascent and
    // descent, Windows' GDI by the larger usWinAscent and usWinDescent, so the same height draws
    // Michroma about a fifth smaller there. The display font is sized so that its capitals are as
    // tall as the horizontal header makes them, on every system.
    const float designed = designedCapShare (BinaryData::MichromaRegular_ttf, (size_t) BinaryData::MichromaRegular_ttfSize);
    const float rendered = renderedCapShare (typeface);
    // A share of 0 means the measurement failed, and the scale then stays 1. Differences within
    // half a percent are left alone too. For example, a designed share of 0.72 against a rendered
    // 0.60 gives a scale of 1.2.
    if (designed > 0.0f && rendered > 0.0f && std::abs (designed / rendered - 1.0f) > 0.005f)
        displayScale = designed / rendered;
    // Fills the colour ids from the default palette, so the look is usable before any theme is
    // chosen.
    setAccent (accent);
}

void TdrLook::setAccent (juce::Colour newAccent)
{
    // The accent has to be stored first because the ids below are derived from it. They are
    // copies: writing to a palette field later does not reach them until this method runs again.
    accent = newAccent;

    setColour (juce::ComboBox::backgroundColourId, panel.darker (0.3f));
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::outlineColourId, border);
    setColour (juce::ComboBox::arrowColourId, accent);
    setColour (juce::PopupMenu::backgroundColourId, popupBackground);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha (0.25f));
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    setColour (juce::Label::textColourId, text);
    setColour (juce::TextEditor::backgroundColourId, textEditorBackground);
    setColour (juce::TextEditor::outlineColourId, border);
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::ToggleButton::tickColourId, accent);
    setColour (juce::ToggleButton::tickDisabledColourId, muted);
    setColour (juce::Slider::textBoxTextColourId, text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
}

void TdrLook::setPalette (const TdrTheme& theme)
{
    panel = theme.panel;
    border = theme.border;
    muted = theme.muted;
    soft = theme.soft;
    // Must come last, since setAccent reads panel, border and muted; called earlier, it would fill
    // the ids with the previous theme's colours.
    setAccent (theme.accent);
}

juce::Font TdrLook::displayFont (float height) const
{
    return juce::Font (typeface).withHeight (height * displayScale);
}

juce::Font TdrLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Half the button height, capped at 12: a 20-pixel button gets 10, and anything from 24 pixels
    // up gets 12.
    return juce::Font (std::min (0.5f * (float) buttonHeight, 12.0f), juce::Font::bold);
}

juce::Font TdrLook::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (13.0f, juce::Font::plain);
}

bool TdrLook::isStatusToggle (const juce::Button& button)
{
    return (bool) button.getProperties().getWithDefault ("status", false);
}

void TdrLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                    bool highlighted, bool down)
{
    // The half-pixel inset puts the one-pixel outline over whole pixels, keeping it sharp and
    // inside the bounds: a width of 100 runs from 0.5 to 99.5. The size is held at zero or more
    // for tiny buttons.
    auto r = button.getLocalBounds().toFloat().translated (0.5f, 0.5f);
    r.setSize (std::max (r.getWidth() - 1.0f, 0.0f), std::max (r.getHeight() - 1.0f, 0.0f));
    const bool on = button.getToggleState();

    juce::Colour fill, outline;
    // Tested before the plain on state, so a status toggle ignores both the accent and a button's
    // own on colour.
    if (isStatusToggle (button))
    {
        fill = on ? green.withAlpha (0.7f) : red.withAlpha (0.16f);
        outline = (on ? green : red).withAlpha (0.7f);
    }
    else if (on)
    {
        // A colour set on the button itself wins over the theme accent, which lets single buttons
        // keep their own on colour.
        fill = button.isColourSpecified (juce::TextButton::buttonOnColourId)
                   ? button.findColour (juce::TextButton::buttonOnColourId)
                   : accent;
        outline = fill.brighter (0.2f);
    }
    else
    {
        fill = panel.brighter (highlighted ? 0.12f : 0.04f);
        // Darkens whatever the hover step produced, so a press still shows while the pointer is
        // over the button.
        if (down)
            fill = fill.withMultipliedBrightness (0.8f);
        outline = highlighted ? border.brighter (0.3f) : border;
    }

    g.setColour (fill);
    g.fillRoundedRectangle (r, cornerRadius);
    g.setColour (outline);
    g.drawRoundedRectangle (r, cornerRadius, 1.0f);
}

void TdrLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));

    const bool on = button.getToggleState();
    if (isStatusToggle (button))
        g.setColour (on ? text : red.brighter (0.2f));
    else if (on)
        g.setColour (nearBlack);
    else
        g.setColour (button.isEnabled() ? text : muted);

    // Leaves 4 pixels on each side: a width of 122 gives text from 4 to 118. Text that does not
    // fit may wrap to two lines and be squeezed to 80 percent of its width.
    const auto area = button.getLocalBounds().withTrimmedLeft (4).withWidth (std::max (button.getWidth() - 8, 0));
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 2, 0.8f);
}

void TdrLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                float startAngle, float endAngle, juce::Slider& slider)
{
    // The knob is the largest circle that fits inside a 4-pixel margin. An 80 by 100 area gives w
    // = 72, h = 92 and a radius of 36, centred at x + 40, y + 50. The large style starts once the
    // shorter side exceeds 128 pixels.
    const float w = (float) std::max (width - 8, 0);
    const float h = (float) std::max (height - 8, 0);
    const float radius = std::min (w, h) / 2.0f;
    const bool large = radius > 60.0f;
    const float cx = (float) x + 4.0f + w / 2.0f;
    const float cy = (float) y + 4.0f + h / 2.0f;

    // Body: lit from the upper left.
    const juce::ColourGradient body (panel.brighter (0.25f), cx - 0.3f * radius, cy - 0.4f * radius,
                                     panel.darker (0.6f), cx + radius, cy + radius, true);
    const auto bodyBounds = juce::Rectangle<float> (1.6f * radius, 1.6f * radius).withCentre ({ cx, cy });
    g.setGradientFill (body);
    g.fillEllipse (bodyBounds);
    g.setColour (border);
    g.drawEllipse (bodyBounds, 1.0f);

    const float thickness = large ? 7.0f : 3.5f;
    // A stroke is centred on its path, so pulling the path in by a full thickness keeps it within
    // the radius and clear of the body. At radius 36 the arc covers 30.75 to 34.25, while the body
    // ends at 28.8.
    const float arcRadius = radius - thickness;
    const float angle = startAngle + position * (endAngle - startAngle);
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (border.brighter (0.1f));
    g.strokePath (track, stroke);

    juce::Path value;
    value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, angle, true);
    if (large)
    {
        // The glow goes down before the value arc so that the arc stays crisp on top. It reaches
        // 2.1 pixels past the radius, which the 4-pixel margin absorbs.
        g.setColour (accent.withAlpha (0.18f));
        g.strokePath (value, juce::PathStrokeType (18.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (slider.isEnabled() ? accent : muted);
    g.strokePath (value, stroke);

    const float pointerSize = large ? 9.0f : 5.0f;
    // JUCE measures arc angles clockwise from twelve o'clock, hence sine for x and minus cosine
    // for y: angle 0 puts the dot straight above the centre. At 0.62 of the radius it sits on the
    // body, which extends to 0.8.
    const juce::Point<float> pointer { cx + 0.62f * radius * std::sin (angle), cy - 0.62f * radius * std::cos (angle) };
    g.setColour (text);
    g.fillEllipse (juce::Rectangle<float> (pointerSize, pointerSize).withCentre (pointer));
}

void TdrLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const float cy = (float) y + (float) height / 2.0f;
    g.setColour (border);
    g.fillRoundedRectangle ((float) x, cy - 3.0f, (float) width, 6.0f, 3.0f);

    g.setColour (slider.isEnabled() ? soft : muted);
    // sliderPos is a pixel position in the same coordinates as x, not a proportion. With x = 10
    // and sliderPos = 60 the fill runs from 10 to 60; a position left of x gives zero width.
    g.fillRoundedRectangle (std::min (sliderPos, (float) x), cy - 3.0f, std::max (sliderPos - (float) x, 0.0f), 6.0f, 3.0f);

    g.setColour (text);
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre ({ sliderPos, cy }));
}

// The button rectangle JUCE passes is ignored and the arrow is placed from the right edge: at
// width 120 it spans 100 to 108 with its tip at 104. The fill repeats the shade setAccent gives
// the combo box background id, so change both together.
void TdrLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const juce::Rectangle<float> r (0.5f, 0.5f, std::max ((float) width - 1.0f, 0.0f), std::max ((float) height - 1.0f, 0.0f));
    g.setColour (panel.darker (0.3f));
    g.fillRoundedRectangle (r, cornerRadius);
    g.setColour (border.brighter (0.15f));
    g.drawRoundedRectangle (r, cornerRadius, 1.0f);

    juce::Path arrow;
    const float w = (float) width, midY = (float) height / 2.0f;
    arrow.addTriangle (w - 20.0f, midY - 2.0f, w - 12.0f, midY - 2.0f, w - 16.0f, midY + 3.0f);
    g.setColour (accent);
    g.fillPath (arrow);
}
