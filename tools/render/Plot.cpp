/*
 * Draws an analysis as one picture: a header, a lane of hits, the input and output waveforms, and
 * the followed pitch with its notes. drawPlot slices the picture into panels and passes each slice
 * to a drawing function, with one Palette for all and one TimeAxis shared by the grid, the hits
 * and the pitch. Later drawing covers earlier drawing, so panels come first, then the grid, the
 * data and finally the captions. plotPng runs the same path and encodes the image.
 */
#include "tools/render/Plot.h"

#include "tools/render/Report.h"
#include "ui/NoteNames.h"
#include "ui/TdrLook.h"

#include <cmath>

namespace tdr::render
{
namespace
{
constexpr float floorDb = -60.0f;  // the bottom of the waveform scale
constexpr float panelCorner = 8.0f;
// In semitones. It also sets the range shown when there is nothing to plot, which is twice this
// span.
constexpr int minimumNoteSpan = 12;

// The plot's colours, all taken from the editor's look and themes.
struct Palette
{
    // Copies each colour, so the palette does not depend on the look afterwards. It reads themes 0
    // to 2, so that table needs at least three entries.
    explicit Palette (const TdrLook& look)
        : background (themes[0].backgroundEdge), panel (look.panel), border (look.border), text (look.text),
          muted (look.muted), input (look.soft), output (look.accent), hits (themes[1].accent),
          threshold (TdrLook::red), pitch (themes[2].accent), notes (look.accent)
    {
    }

    juce::Colour background, panel, border, text, muted, input, output, hits, threshold, pitch, notes;
};

// Maps samples of the render's timeline to x positions.
struct TimeAxis
{
    // The length must be above zero because x divides by it; drawPlot passes at least 1. The
    // division is done in double, since a float cannot hold every sample position of a long
    // render.
    float left, width;
    juce::int64 length;

    float x (juce::int64 sample) const { return left + width * (float) ((double) sample / (double) length); }
};

// Height of a level on the waveform's decibel scale, 0 at the floor and 1 at full scale.
float scaled (float level)
{
    // The logarithm has no finite value at zero and none at all below it, so such levels go
    // straight to the floor. Otherwise a level of 0.1 is -20 dB, and (-20 + 60) / 60 puts it at
    // two thirds of the height.
    if (level <= 0.0f)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (level) - floorDb) / -floorDb);
}

// Goes through the linear level so that grid lines and the threshold share the waveform's mapping
// and clamping: -24 dB lands at 0.6, and anything at -60 dB or lower at 0.
float scaledDb (float decibels) { return scaled (std::pow (10.0f, decibels / 20.0f)); }

juce::String formatTime (double seconds, double step)
{
    // Labels change to minutes and seconds from one minute on, whatever the step: 75 seconds reads
    // 1:15, and the padding makes 65 seconds 1:05 rather than 1:5.
    if (step >= 60.0 || seconds >= 60.0)
        return juce::String ((int) seconds / 60) + ":" + juce::String ((int) seconds % 60).paddedLeft ('0', 2);
    return juce::String (seconds, step < 1.0 ? 1 : 0) + " s";
}

juce::String formatLevel (double db, const char* unit)
{
    // An infinite or undefined level has no number worth printing, so it gets a word instead.
    return std::isfinite (db) ? juce::String (db, 1) + " " + unit : juce::String ("silent");
}

double tickStep (double seconds, int maximumTicks)
{
    // The steps ascend, so the first that fits is the finest one allowed. For 60 seconds and at
    // most 12 ticks, 2 would need 30 and is passed over, while 5 needs exactly 12. Keep the list
    // sorted when adding to it.
    for (const double step : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0 })
        if (seconds / step <= maximumTicks)
            return step;
    return 3600.0;
}

void drawPanel (juce::Graphics& g, const Palette& colours, juce::Rectangle<float> area)
{
    g.setColour (colours.panel);
    g.fillRoundedRectangle (area, panelCorner);
    g.setColour (colours.border);
    // A one pixel stroke is centred on its path, so moving the path in by half a pixel keeps the
    // whole border inside the panel.
    g.drawRoundedRectangle (area.reduced (0.5f), panelCorner, 1.0f);
}

// A panel's name and how to read it in its top left corner, on a patch of the panel's colour so
// it reads over anything.
void drawCaption (juce::Graphics& g, const TdrLook& look, const Palette& colours, juce::Colour colour, const juce::String& name,
                  const juce::String& hint, juce::Rectangle<float> panel)
{
    const auto nameFont = look.displayFont (12.0f);
    const auto hintFont = juce::Font (12.0f);
    const float nameWidth = nameFont.getStringWidthFloat (name) + 12.0f;
    // The patch is sized from the measured text, so a longer name or hint widens it; nameWidth
    // includes the name's padding and also marks where the hint begins.
    const auto box = juce::Rectangle<float> (panel.getX() + 6.0f, panel.getY() + 4.0f, nameWidth + hintFont.getStringWidthFloat (hint) + 8.0f, 18.0f);
    g.setColour (colours.panel.withAlpha (0.85f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (colour);
    g.setFont (nameFont);
    g.drawText (name, box.withWidth (nameWidth), juce::Justification::centred);
    g.setColour (colours.muted);
    g.setFont (hintFont);
    g.drawText (hint, box.withTrimmedLeft (nameWidth), juce::Justification::centredLeft);
}

// The time grid through every panel and its labels under the last one.
void drawTimeGrid (juce::Graphics& g, const Palette& colours, const TimeAxis& axis, double sampleRate,
                   float top, float bottom, juce::Rectangle<float> labels)
{
    const double seconds = (double) axis.length / sampleRate;
    // Each label is 90 pixels wide, so allowing one tick per 90 pixels keeps neighbours from
    // overlapping. An axis 1130 pixels wide allows 12.
    const double step = tickStep (seconds, (int) (axis.width / 90.0f));
    g.setFont (juce::Font (13.0f));
    for (int i = 0; i * step <= seconds; ++i)
    {
        // Each position is computed from the tick's index rather than by adding up steps, so
        // rounding errors do not build up along the axis.
        const float x = axis.x ((juce::int64) std::llround (i * step * sampleRate));
        g.setColour (colours.border.withAlpha (0.7f));
        g.drawVerticalLine ((int) x, top, bottom);
        g.setColour (colours.muted);
        g.drawText (formatTime (i * step, step), juce::Rectangle<float> (x - 45.0f, labels.getY(), 90.0f, labels.getHeight()),
                    juce::Justification::centredTop);
    }
}

// A waveform on a decibel scale, mirrored about the middle: the peaks faint, the RMS level solid.
void drawWaveform (juce::Graphics& g, const Palette& colours, const LevelMeter& meter, juce::Rectangle<float> area,
                   juce::Colour colour)
{
    const float middle = area.getCentreY();
    const float half = 0.5f * area.getHeight();

    g.setFont (juce::Font (11.0f));
    for (const float db : { 0.0f, -12.0f, -24.0f, -36.0f, -48.0f })
    {
        const float offset = half * scaledDb (db);
        g.setColour (colours.border.withAlpha (0.5f));
        g.drawHorizontalLine ((int) (middle - offset), area.getX(), area.getRight());
        g.drawHorizontalLine ((int) (middle + offset), area.getX(), area.getRight());
        g.setColour (colours.muted);
        g.drawText (juce::String ((int) db) + " dB", juce::Rectangle<float> (area.getX() - 62.0f, middle - offset - 7.0f, 56.0f, 14.0f),
                    juce::Justification::centredRight);
    }

    // The RMS values are indexed with the peaks' column count, so both lists must have the same
    // length.
    const auto& peaks = meter.columnPeaks();
    const auto rms = meter.columnRms();
    const int columns = (int) peaks.size();
    const int width = (int) area.getWidth();
    for (int px = 0; px < width; ++px)
    {
        // Spreads the meter's columns over the pixels. With 4000 columns on 1000 pixels, pixel 2
        // covers columns 8 to 11; with 500 columns, pixels 4 and 5 both show column 2, because the
        // lower limit on last gives each pixel at least one column. Taking the largest value keeps
        // a short spike visible when many columns share a pixel.
        const int first = px * columns / width;
        const int last = std::max (first + 1, (px + 1) * columns / width);
        float peak = 0.0f, level = 0.0f;
        for (int c = first; c < last; ++c)
        {
            peak = std::max (peak, peaks[(size_t) c]);
            level = std::max (level, rms[(size_t) c]);
        }
        const float x = area.getX() + (float) px;
        // The extra pixel at the bottom keeps silence visible as a thin line through the middle
        // instead of a bar of no height.
        const float peakTop = middle - half * scaled (peak), peakBottom = middle + half * scaled (peak) + 1.0f;
        g.setColour (colour.withAlpha (0.3f));
        g.drawVerticalLine ((int) x, peakTop, peakBottom);
        g.setColour (colour.withAlpha (0.65f));
        g.drawVerticalLine ((int) x, middle - half * scaled (level), middle + half * scaled (level) + 1.0f);
        g.setColour (colour);
        // Solid caps at both ends give the faint peak bar a clear outline.
        g.fillRect (x, peakTop, 1.0f, 1.5f);
        g.fillRect (x, peakBottom - 1.5f, 1.0f, 1.5f);
    }
}

void drawThreshold (juce::Graphics& g, const Palette& colours, float thresholdDb, juce::Rectangle<float> area)
{
    // Uses the same scale and half height as drawWaveform, so it must be given the same area to
    // line up with the levels. The line is drawn on both sides because the waveform is mirrored.
    const float offset = 0.5f * area.getHeight() * scaledDb (thresholdDb);
    const float dashes[] = { 8.0f, 5.0f };
    g.setColour (colours.threshold);
    for (const float y : { area.getCentreY() - offset, area.getCentreY() + offset })
        g.drawDashedLine ({ area.getX(), y, area.getRight(), y }, dashes, 2, 1.5f);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("threshold " + juce::String (thresholdDb, 1) + " dB",
                juce::Rectangle<float> (area.getRight() - 210.0f, area.getCentreY() - offset - 18.0f, 200.0f, 16.0f),
                juce::Justification::centredRight);
}

// Each hit as a bar as tall as its velocity, with a faint line down through the waveforms.
void drawHits (juce::Graphics& g, const Palette& colours, const Analysis& analysis, const TimeAxis& axis,
               juce::Rectangle<float> lane, float linesBottom)
{
    for (const auto& hit : analysis.hits)
    {
        const float x = axis.x (hit.position);
        g.setColour (colours.hits.withAlpha (0.3f));
        g.drawVerticalLine ((int) x, lane.getBottom(), linesBottom);
        // The lower limit keeps the weakest hit visible: in a lane 38 pixels high, a velocity of 0
        // still gets a bar of about 3 pixels. Velocities above 1 stop at the lane's top.
        const float height = lane.getHeight() * juce::jlimit (0.08f, 1.0f, hit.velocity);
        g.setColour (colours.hits);
        g.fillRect (x - 1.5f, lane.getBottom() - height, 3.0f, height);
    }
}

// The notes range shown: everything followed, at least an octave.
juce::Range<int> noteRange (const Analysis& analysis)
{
    // Starts inverted, so the first note found replaces both ends, and a range still inverted
    // after the loops means nothing was found.
    int low = 128, high = -1;
    for (const auto& note : analysis.notes)
    {
        low = std::min (low, note.note);
        high = std::max (high, note.note);
    }
    for (const auto& reading : analysis.readings)
        if (reading.gateOpen && reading.outcome == tdr::PitchOutcome::followed)
        {
            // Nearest MIDI note to the frequency, with 440 Hz at 69 and 12 notes per octave: 55 Hz
            // is three octaves lower, so 33.
            const int note = (int) std::lround (12.0 * std::log2 (reading.hz / 440.0) + 69.0);
            low = std::min (low, note);
            high = std::max (high, note);
        }
    if (high < low)
        return { 36, 36 + 2 * minimumNoteSpan };

    low -= 2;
    high += 2;
    if (high - low < minimumNoteSpan)
    {
        // Widens both sides, with the odd semitone going to the top. A single note 40 becomes 38
        // to 42 with its margin, lacks 8 semitones and ends as 34 to 46; notes 40 and 41 lack 7
        // and end as 35 to 47.
        const int grow = minimumNoteSpan - (high - low);
        low -= grow / 2;
        high += grow - grow / 2;
    }
    // The clamp to valid MIDI notes comes last, so close to either end the span can be shorter
    // than the minimum: note 1 alone gives 0 to 7.
    return { juce::jmax (0, low), juce::jmin (127, high) };
}

void drawPitch (juce::Graphics& g, const Palette& colours, const Analysis& analysis, const TimeAxis& axis, juce::Rectangle<float> area)
{
    const auto range = noteRange (analysis);
    // Both ends of the range are shown, so there is one row more than its length: 36 to 60 makes
    // 25 rows. The half row in y puts a note at the centre of its row, and y takes fractions so
    // the pitch curve can run between rows.
    const float row = area.getHeight() / (float) (range.getLength() + 1);
    const auto y = [&] (float note) { return area.getBottom() - row * (note - (float) range.getStart() + 0.5f); };

    // Note rows: a line per semitone, labelled where there is room (always at each C).
    g.setFont (juce::Font (11.0f));
    for (int note = range.getStart(); note <= range.getEnd(); ++note)
    {
        const bool isC = note % 12 == 0;
        g.setColour (colours.border.withAlpha (isC ? 0.9f : 0.35f));
        g.drawHorizontalLine ((int) y ((float) note), area.getX(), area.getRight());
        // Below 11 pixels, the height of the label font, names on neighbouring rows would run into
        // each other, so only the Cs keep theirs.
        if (isC || row >= 11.0f)
        {
            g.setColour (isC ? colours.text : colours.muted);
            g.drawText (noteNames::fromMidi (note), juce::Rectangle<float> (area.getX() - 62.0f, y ((float) note) - 7.0f, 56.0f, 14.0f),
                        juce::Justification::centredRight);
        }
    }

    g.setFont (juce::Font (12.0f, juce::Font::bold));
    for (const auto& note : analysis.notes)
    {
        // Reaching 0.45 of a row each way leaves a tenth of a row free between notes a semitone
        // apart.
        const auto box = juce::Rectangle<float>::leftTopRightBottom (axis.x (note.start), y ((float) note.note) - 0.45f * row,
                                                                     axis.x (note.end), y ((float) note.note) + 0.45f * row);
        g.setColour (colours.notes.withAlpha (0.3f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (colours.notes);
        g.drawRoundedRectangle (box, 3.0f, 1.2f);
        // The name sits in the row above the box, clear of the pitch line running through it, and
        // is left out where the note is too short to hold it.
        if (box.getWidth() > 34.0f)
            g.drawText (noteNames::fromMidi (note.note), box.withTrimmedLeft (4.0f).translated (0.0f, -row).withHeight (row),
                        juce::Justification::centredLeft);
    }

    // The followed pitch while the input sounds, brighter where the tracker is surer.
    const auto* previous = static_cast<const tdr::PitchReading*> (nullptr);
    // The first two readings stand for the spacing of all of them. Readings 512 samples apart may
    // be joined across up to 1536; a longer gap breaks the line.
    const juce::int64 gap = analysis.readings.size() > 1 ? 3 * (analysis.readings[1].position - analysis.readings[0].position) : 0;
    for (const auto& reading : analysis.readings)
    {
        // Wider than the test in noteRange, which counts followed readings alone. A pitch drawn
        // here can therefore lie outside the rows, which is why pitchY clamps it to the panel's
        // edges.
        const bool sounding = reading.gateOpen && reading.outcome != tdr::PitchOutcome::silent;
        if (sounding && previous != nullptr && reading.position - previous->position <= gap)
        {
            const auto pitchY = [&] (const tdr::PitchReading& r)
            { return juce::jlimit (area.getY(), area.getBottom(), y ((float) (12.0 * std::log2 (r.hz / 440.0) + 69.0))); };
            // Even a confidence of 0 leaves the line at 0.35 opacity; 0.5 gives 0.675.
            g.setColour (colours.pitch.withAlpha (0.35f + 0.65f * juce::jlimit (0.0f, 1.0f, reading.confidence)));
            g.drawLine (axis.x (previous->position), pitchY (*previous), axis.x (reading.position), pitchY (reading), 2.0f);
        }
        // A silent reading resets this, so no line is drawn across a pause. The pointer refers
        // into the analysis, which stays unchanged during the loop.
        previous = sounding ? &reading : nullptr;
    }
}

void drawHeader (juce::Graphics& g, const TdrLook& look, const Palette& colours, const Analysis& analysis,
                 const juce::String& title, const juce::String& subtitle, juce::Rectangle<float> area)
{
    g.setColour (colours.output);
    g.setFont (look.displayFont (24.0f));
    g.drawText ("TINDRAL", area.removeFromLeft (170.0f).toNearestInt(), juce::Justification::centredLeft);

    // Each removal shrinks the area, so the title and subtitle get what the name and the
    // statistics leave over. Those two widths are fixed, and a title too long for the rest is cut
    // with an ellipsis.
    auto stats = area.removeFromRight (560.0f);
    auto left = area.reduced (12.0f, 8.0f);
    g.setColour (colours.text);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawText (title, left.removeFromTop (left.getHeight() * 0.55f).toNearestInt(), juce::Justification::bottomLeft, true);
    g.setColour (colours.muted);
    g.setFont (juce::Font (14.0f));
    g.drawText (subtitle, left.toNearestInt(), juce::Justification::topLeft, true);

    const auto levelLine = [] (const char* name, const LevelMeter& meter)
    { return juce::String (name) + "  peak " + formatLevel (decibels (meter.peak()), "dBFS") + "   loudness " + formatLevel (meter.loudness(), "LUFS"); };
    const juce::String lines[] = {
        juce::String (analysis.hits.size()) + " hits   " + juce::String (analysis.notes.size()) + " notes   latency "
            + juce::String (analysis.latencySamples) + " samples",
        levelLine ("input ", analysis.input),
        levelLine ("output", analysis.output),
    };
    g.setFont (juce::Font (14.0f));
    g.setColour (colours.text);
    stats = stats.reduced (0.0f, 8.0f);
    for (const auto& line : lines)
        g.drawText (line, stats.removeFromTop (stats.getHeight() / 3.0f + 0.5f).toNearestInt(), juce::Justification::centredRight);
}
} // namespace

juce::Image drawPlot (const Analysis& analysis, const juce::String& title, const juce::String& subtitle, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    const TdrLook look;
    const Palette colours (look);
    g.fillAll (colours.background);

    // Scales the heights of the header, lanes and panels; side margins, label widths and font
    // sizes stay in pixels whatever the picture's size.
    const float scale = (float) height / (float) plotHeight;
    auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (24.0f, 12.0f);
    drawHeader (g, look, colours, analysis, title, subtitle, area.removeFromTop (64.0f * scale));

    area.removeFromLeft (60.0f);  // level and note labels
    // The labels leave the bottom before the panels are cut from the top, because the pitch panel
    // takes all that remains. Changing any height above therefore changes the pitch panel's.
    const auto timeLabels = area.removeFromBottom (22.0f * scale);
    const auto hitLane = area.removeFromTop (54.0f * scale).withTrimmedTop (8.0f * scale);
    area.removeFromTop (6.0f * scale);
    const auto inputPanel = area.removeFromTop (210.0f * scale);
    area.removeFromTop (10.0f * scale);
    const auto outputPanel = area.removeFromTop (210.0f * scale);
    area.removeFromTop (10.0f * scale);
    const auto pitchPanel = area;

    for (const auto& panel : { hitLane, inputPanel, outputPanel, pitchPanel })
        drawPanel (g, colours, panel);

    // The one pixel inset at each side matches the axis below, which starts 1 pixel in and is 2
    // narrower. Change them together, or the waveforms would shift against the grid and the hits.
    const auto plotted = [] (juce::Rectangle<float> panel) { return panel.reduced (1.0f, 16.0f); };
    const TimeAxis axis { inputPanel.getX() + 1.0f, inputPanel.getWidth() - 2.0f, std::max<juce::int64> (1, analysis.timelineLength) };
    drawTimeGrid (g, colours, axis, analysis.sampleRate, hitLane.getY(), pitchPanel.getBottom(), timeLabels.withTrimmedTop (4.0f));

    drawWaveform (g, colours, analysis.input, plotted (inputPanel), colours.input);
    drawThreshold (g, colours, analysis.thresholdDb, plotted (inputPanel));
    drawWaveform (g, colours, analysis.output, plotted (outputPanel), colours.output);
    drawHits (g, colours, analysis, axis, hitLane.reduced (0.0f, 4.0f), outputPanel.getBottom());
    drawPitch (g, colours, analysis, axis, pitchPanel.reduced (1.0f, 12.0f));

    // Places the label in the left margin, ending 8 pixels before the lane.
    auto hitLabel = hitLane.withX (hitLane.getX() - 66.0f).withWidth (58.0f);
    g.setColour (colours.hits);
    g.setFont (look.displayFont (12.0f));
    g.drawText ("HITS", hitLabel.removeFromTop (hitLabel.getHeight() * 0.55f), juce::Justification::bottomRight);
    g.setColour (colours.muted);
    g.setFont (juce::Font (11.0f));
    g.drawText ("velocity", hitLabel, juce::Justification::topRight);
    // Captions go last so that their patches cover the grid and the data beneath them.
    drawCaption (g, look, colours, colours.input, "INPUT", "peak (light) and RMS level on a dB scale; lines: hits", inputPanel);
    drawCaption (g, look, colours, colours.output, "OUTPUT", "peak (light) and RMS level on a dB scale", outputPanel);
    drawCaption (g, look, colours, colours.pitch, "PITCH", "the followed pitch (brighter when surer) and the notes made of it", pitchPanel);
    return image;
}

juce::MemoryBlock plotPng (const Analysis& analysis, const juce::String& title, const juce::String& subtitle)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    // No size is passed, so the picture gets the default width and height from drawPlot's
    // declaration.
    png.writeImageToStream (drawPlot (analysis, title, subtitle), out);
    return out.getMemoryBlock();
}

} // namespace tdr::render
