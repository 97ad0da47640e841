// The FX page: the output chain's four sections with their switches and settings.
#include "ui/PluginEditor.h"

namespace
{
constexpr int fx = TindralEditor::fxPage;
constexpr auto withLayerMode = UndoStep::withLayerMode;
constexpr auto plain = UndoStep::plain;

const SliderSpec chainSliders[] = {
    { "satDrive", false, fx, { 100, 594, 168, 24 }, SliderKind::linear, withLayerMode, "Saturation drive" },
    { "satMix", false, fx, { 100, 628, 168, 24 }, SliderKind::linear, withLayerMode, "Saturation dry / wet" },
    { "compAmt", false, fx, { 374, 560, 168, 24 }, SliderKind::linear, withLayerMode, "Compressor amount" },
    { "compRatio", false, fx, { 374, 594, 168, 24 }, SliderKind::linear, plain, "Compressor ratio" },
    { "compAttack", false, fx, { 374, 628, 168, 24 }, SliderKind::linear, plain, "Compressor attack" },
    { "compRelease", false, fx, { 374, 662, 168, 24 }, SliderKind::linear, plain, "Compressor release" },
    { "clipDrive", false, fx, { 648, 560, 168, 24 }, SliderKind::linear, withLayerMode, "Clipper drive" },
    { "limitCeil", false, fx, { 922, 560, 168, 24 }, SliderKind::linear, withLayerMode, "Limiter ceiling" },
    { "limitRelease", false, fx, { 922, 594, 168, 24 }, SliderKind::linear, withLayerMode, "Limiter release" },
};

struct Section
{
    const char* id;
    const char* text;
};
constexpr Section sections[] = { { "satOn", "SATURATION" }, { "compOn", "COMPRESSOR" }, { "clipOn", "CLIPPER" }, { "limitOn", "LIMITER" } };
} // namespace

void TindralEditor::buildFxPage()
{
    for (int i = 0; i < 4; ++i)
        attachButton (addButton ({ sections[i].id, sections[i].text, { 32 + 274 * i, 378, 234, 30 }, fx, ButtonKind::status, {}, withLayerMode }),
                      sections[i].id);

    const char* const modes[] = { "SOFT", "TAPE", "TUBE" };
    const char* const modeTips[] = { "", "Tape: rounder, compresses peaks gently", "Tube: asymmetric, adds even harmonics (warmth)" };
    for (int i = 0; i < 3; ++i)
    {
        satModeButtons[(size_t) i] = &addButton ({ modes[i], modes[i], { 100 + 56 * i, 560, 52, 24 }, fx, ButtonKind::plain, modeTips[i] });
        satModeButtons[(size_t) i]->onClick = [this, i]
        {
            beginUndoStep (UndoStep::plain);
            setParam ("satMode", (float) i);
        };
    }

    for (const auto& spec : chainSliders)
        addSlider (spec);
}
