// The project state the host saves and restores: the parameter tree with its A/B slots, the
// migration of states from older versions, and the switch to independent layer processing.
#include "plugin/PluginProcessor.h"

#include "dsp/library/LibraryTable.h"
#include "plugin/FactoryPresets.h"
#include "plugin/SampleState.h"
#include "plugin/StrictUtf8.h"

#include <cmath>

namespace
{
const juce::Identifier abType { "AB" };
const juce::Identifier emptyType { "Empty" };
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idKey { "id" };
const juce::Identifier valueKey { "value" };
const juce::Identifier activeKey { "active" };

// Our own states nest four levels deep; far deeper text is damage (or an attack on the parser's
// recursion) and is refused before parsing, like text too large to be a state.
constexpr int maxXmlDepth = 32;
// The largest state we can write: the live tree and both slots, each with three one-shots at
// their size limit, plus room for the parameters.
constexpr size_t maxStateBytes = 3 * 3 * (size_t) sampleblob::maxTextLength + 16 * 1024 * 1024;

juce::ValueTree parameterNode (const juce::ValueTree& tree, const juce::String& id)
{
    return tree.getChildWithProperty (idKey, id);
}

} // namespace

void putParameter (juce::ValueTree& tree, const juce::String& id, float value)
{
    auto node = parameterNode (tree, id);
    if (! node.isValid())
    {
        node = juce::ValueTree (paramType);
        node.setProperty (idKey, id, nullptr);
        tree.appendChild (node, nullptr);
    }
    node.setProperty (valueKey, value, nullptr);
}

namespace
{
// Counts element nesting without parsing: "<name" opens, "</" and "/>" close. Markup characters
// inside attribute values are escaped, so they cannot mislead the count.
bool nestsTooDeeply (const char* text, size_t length)
{
    int depth = 0;
    for (size_t i = 0; i + 1 < length; ++i)
    {
        const char c = text[i], next = text[i + 1];
        if ((c == '<' && next == '/') || (c == '/' && next == '>'))
            --depth;
        else if (c == '<' && next != '?' && next != '!' && ++depth > maxXmlDepth)
            return true;
    }
    return false;
}


// JUCE's parser loops for ever on a processing instruction ("<?...?>") followed by text inside an
// element, and a document type could define entities that expand to one. We write neither, only
// the XML declaration at the very start, so any other is refused.
bool hasInstructionsOrDocumentType (const char* text, size_t length)
{
    size_t i = 0;
    while (i < length && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) text[i]))
        ++i;
    if (i + 1 < length && text[i] == '<' && text[i + 1] == '?')
        i += 2;
    for (; i + 1 < length; ++i)
        if (text[i] == '<' && (text[i + 1] == '?' || (text[i + 1] == '!' && i + 2 < length && (text[i + 2] | 0x20) == 'd')))
            return true;
    return false;
}

int clampProgram (const juce::var& value, int fallback)
{
    return juce::jlimit (0, tdr::numPresets - 1, value.isVoid() ? fallback : (int) value);
}
} // namespace

size_t TindralProcessor::maxStateSize() { return maxStateBytes; }

bool TindralProcessor::isPlausibleState (const void* data, size_t size)
{
    // JUCE's text handling trusts its input to be UTF-8: a broken sequence at the end of the text
    // would make the parser read past it, and a text it reads must save as one that loads again.
    return data != nullptr && size > 0 && size <= maxStateBytes
           && ! nestsTooDeeply (static_cast<const char*> (data), size)
           && ! hasInstructionsOrDocumentType (static_cast<const char*> (data), size)
           && isStrictUtf8 (static_cast<const char*> (data), size);
}

std::unique_ptr<juce::XmlElement> TindralProcessor::parseStoredXml (const void* data, size_t size)
{
    const auto* text = static_cast<const char*> (data);
    if (text != nullptr && size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        size -= 3;
    }
    if (! isPlausibleState (text, size))
        return nullptr;
    // JUCE's parser takes text that ends inside the root's opening tag for a whole element, so a
    // block cut short there would restore as a state of defaults: stored text ends with a tag.
    size_t end = size;
    while (end > 0 && (text[end - 1] == '\0' || juce::CharacterFunctions::isWhitespace (text[end - 1])))
        --end;
    if (end == 0 || text[end - 1] != '>')
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (text, (int) size));
}

juce::ValueTree TindralProcessor::migrateState (juce::ValueTree tree) const
{
    const int schema = tree.getProperty (stateKeys::schema, 0);

    // Slots live beside the live state, never inside a stored tree.
    for (auto ab = tree.getChildWithName (abType); ab.isValid(); ab = tree.getChildWithName (abType))
        tree.removeChild (ab, nullptr);

    // Before independent layers: keep the classic mode, start each layer from the global sound.
    if (schema <= 1)
    {
        putParameter (tree, "layerMode", 0.0f);
        for (int layer = 1; layer <= numLayers; ++layer)
        {
            for (auto* field : layerFields)
                if (auto global = parameterNode (tree, field); global.isValid())
                    putParameter (tree, layerParamId (layer, field), (float) global.getProperty (valueKey));

            const int sound = parameterNode (tree, layerParamId (layer, "tex")).getProperty (valueKey, 0);
            const bool synthRow = sound >= 0 && sound < tdr::numDesignedRows && tdr::textures[(size_t) sound].synth;
            putParameter (tree, layerParamId (layer, "track"), synthRow ? 1.0f : 0.0f);
        }
    }

    // Older projects keep the tracker they were made with.
    if (schema <= 2 && ! parameterNode (tree, "pitchMode").isValid())
        putParameter (tree, "pitchMode", 0.0f);

    // Missing parameters take their defaults; damaged values are brought back into range, so a
    // state from any version or in any condition loads completely.
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        const auto& id = ranged->getParameterID();
        const float defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
        const auto node = parameterNode (tree, id);
        const auto stored = node.getProperty (valueKey);
        const auto text = stored.toString().trim();
        const bool usable = node.isValid() && (stored.isDouble() || stored.isInt() || stored.isInt64() || stored.isBool()
                                                || (text.isNotEmpty() && text.containsOnly ("0123456789.-+eE")));
        const float value = usable ? (float) (double) stored : defaultValue;
        const auto& range = ranged->getNormalisableRange();
        putParameter (tree, id, std::isfinite (value) ? juce::jlimit (range.start, range.end, value) : defaultValue);
    }
    tree.setProperty (stateKeys::schema, stateSchema, nullptr);
    return tree;
}

void TindralProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    auto state = parameters.copyState();
    state.setProperty (stateKeys::schema, stateSchema, nullptr);
    slots[(size_t) activeSlot] = state.createCopy();

    juce::ValueTree ab (abType);
    ab.setProperty (activeKey, activeSlot, nullptr);
    for (const auto& slot : slots)
        ab.appendChild (slot.isValid() ? slot.createCopy() : juce::ValueTree (emptyType), nullptr);
    state.appendChild (ab, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TindralProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The block is what copyXmlToBinary writes: a magic number and the text's length, then the
    // XML text, of which as much is read as the length says.
    constexpr int headerBytes = 8;
    constexpr juce::uint32 xmlBlockMagic = 0x21324356;
    if (data == nullptr || sizeInBytes <= headerBytes || juce::ByteOrder::littleEndianInt (data) != xmlBlockMagic)
        return;
    const auto* text = static_cast<const char*> (data) + headerBytes;
    const int textLength = std::min (sizeInBytes - headerBytes, (int) juce::ByteOrder::littleEndianInt (text - 4));
    if (textLength <= 0)
        return;
    const auto xml = parseStoredXml (text, (size_t) textLength);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    const StateChange change (*this);
    if (auto ab = tree.getChildWithName (abType); ab.isValid())
    {
        activeSlot = (int) ab.getProperty (activeKey, 0) > 0 ? 1 : 0;
        for (int i = 0; i < std::min (2, ab.getNumChildren()); ++i)
        {
            const auto child = ab.getChild (i);
            slots[(size_t) i] = child.hasType (parameters.state.getType()) ? child.createCopy() : juce::ValueTree();
        }
        tree.removeChild (ab, nullptr);
    }

    migrateState (tree);
    for (auto& slot : slots)
        if (slot.isValid())
            migrateState (slot);

    restoreSamples (tree);
    currentProgram = clampProgram (tree.getProperty (stateKeys::preset), currentProgram);
    replaceLiveState (tree);
}

// Replacing the tree also clears its undo history.
void TindralProcessor::replaceLiveState (const juce::ValueTree& tree)
{
    if (stagedState.isValid())
        stagedState = tree;  // the change puts it in place when it ends
    else
        parameters.replaceState (tree);
}

// The MIDI output is part of the routing, not of a sound: sounds loaded from slots and user
// presets leave it as it is.
void TindralProcessor::keepMidiOutSettings (juce::ValueTree& tree) const
{
    for (auto* id : midiOutIds)
        putParameter (tree, id, parameters.getRawParameterValue (id)->load());
}

void TindralProcessor::switchSlot (int index)
{
    const StateChange change (*this);
    if (index == activeSlot || index < 0 || index > 1)
        return;

    commitParameterChanges();
    slots[(size_t) activeSlot] = stateForChange().createCopy();
    activeSlot = index;
    const auto& slot = slots[(size_t) index];
    if (! slot.isValid())
        return;  // a never-filled slot takes over the live sound

    auto tree = migrateState (slot.createCopy());
    keepMidiOutSettings (tree);
    restoreSamples (tree);
    replaceLiveState (tree);
    currentProgram = clampProgram (tree.getProperty (stateKeys::preset, 0), 0);
}

void TindralProcessor::copyToOtherSlot()
{
    const juce::ScopedLock lock (stateLock);
    slots[(size_t) (1 - activeSlot)] = parameters.copyState();
}

void TindralProcessor::enableLayerMode()
{
    const StateChange change (*this);
    auto* layerMode = parameters.getParameter ("layerMode");
    if (layerMode->getValue() >= 0.5f)
        return;

    // Each layer's octave is folded into its transposition, clamped to two octaves either way.
    for (int layer = 1; layer <= numLayers; ++layer)
    {
        const auto transposeId = layerParamId (layer, "transpose");
        const auto octaveId = layerParamId (layer, "oct");
        const float transpose = parameters.getRawParameterValue (transposeId)->load();
        const float octave = parameters.getRawParameterValue (octaveId)->load();
        setParameterValue (transposeId, juce::jlimit (-24.0f, 24.0f, transpose + 12.0f * octave));
        setParameterValue (octaveId, 0.0f);
    }
    setParameterValue ("layerMode", 1.0f);
}
