#include "plugin/PluginProcessor.h"

#include "plugin/FactoryPresets.h"

#include <cmath>

namespace
{
constexpr double tailSeconds = 30.0;
constexpr float meterDecay = 0.8f;
constexpr double fallbackSampleRate = 48000.0;
constexpr float maxInputMagnitude = 1.0e4f;

float blockPeak (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    return peak;
}

bool isOn (float raw) noexcept { return raw > 0.5f; }
int truncated (float raw) noexcept { return (int) raw; }
} // namespace

void TindralProcessor::Scope::push (const float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x = samples[i];
        if (count == 0)
        {
            curMin = curMax = x;
            count = 1;
        }
        else
        {
            curMin = std::min (x, curMin);
            curMax = std::max (x, curMax);
            ++count;
        }

        if (count == samplesPerEntry)
        {
            min[(size_t) writePos] = curMin;
            max[(size_t) writePos] = curMax;
            writePos = (writePos + 1) & (size - 1);
            count = 0;
        }
    }
}

TindralProcessor::UserFiles TindralProcessor::UserFiles::standard()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return { music.getChildFile ("Halvane Audio").getChildFile ("Tindral Presets"),
             appData.getChildFile ("Halvane Audio").getChildFile ("Tindral").getChildFile ("settings.xml") };
}

TindralProcessor::TindralProcessor (UserFiles files)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "PARAMS", createLayout()),
      userFiles (std::move (files))
{
    for (int layer = 0; layer < numLayers; ++layer)
        for (size_t key = 0; key < layerKeys.size(); ++key)
            layerValues[(size_t) layer][key] = parameters.getRawParameterValue (layerParamId (layer + 1, layerKeys[key]));

    loadPreset (1);
    applyUserDefaults();
    parameters.addParameterListener ("limitOn", this);
    commitParameterChanges();
    undoManager.clearUndoHistory();
}

TindralProcessor::~TindralProcessor()
{
    parameters.removeParameterListener ("limitOn", this);
    cancelPendingUpdate();
}

const juce::String TindralProcessor::getName() const { return "Tindral"; }

void TindralProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    engine.prepare (sampleRate, maximumBlockSize);
    handleAsyncUpdate();
}

void TindralProcessor::releaseResources() {}

double TindralProcessor::getTailLengthSeconds() const { return tailSeconds; }
bool TindralProcessor::acceptsMidi() const { return true; }
bool TindralProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TindralProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool TindralProcessor::hasEditor() const { return true; }

int TindralProcessor::getNumPrograms() { return tdr::numPresets; }
int TindralProcessor::getCurrentProgram() { return currentProgram; }
void TindralProcessor::setCurrentProgram (int index) { loadPreset (index); }

const juce::String TindralProcessor::getProgramName (int index)
{
    if (index < 0 || index >= tdr::numPresets)
        return {};
    return tdr::presets[(size_t) index].name;
}

void TindralProcessor::changeProgramName (int, const juce::String&) {}

bool TindralProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto output = layout.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layout.getMainInputChannelSet() == output;
}

void TindralProcessor::setParameterValue (const juce::String& id, float plainValue)
{
    if (auto* parameter = parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void TindralProcessor::commitParameterChanges()
{
    parameters.copyState();  // flushes every changed value into the tree
}

void TindralProcessor::parameterChanged (const juce::String&, float)
{
    triggerAsyncUpdate();
}

// The limiter looks 5 ms ahead, so while it is on the host is told to compensate that delay.
void TindralProcessor::handleAsyncUpdate()
{
    const bool limiterOn = isOn (parameters.getRawParameterValue ("limitOn")->load());
    if (! limiterOn)
    {
        setLatencySamples (0);
        return;
    }

    setLatencySamples (tdr::Engine::lookAheadSamples (getSampleRate()));
}

tdr::Params TindralProcessor::readParams() const
{
    const auto raw = [this] (const char* id) { return parameters.getRawParameterValue (id)->load(); };

    tdr::Params p;
    p.shadow = raw ("shadow");
    p.tightness = raw ("tightness");
    p.pitchLock = raw ("pitchLock");
    p.snap = raw ("snap");
    p.tone = raw ("tone");
    p.distance = raw ("distance");
    p.width = raw ("width");
    p.mix = raw ("mix");
    p.output = raw ("output");
    p.trigger = truncated (raw ("trigger"));
    p.character = truncated (raw ("character"));
    p.gainMatch = isOn (raw ("gainMatch"));
    p.delta = isOn (raw ("delta"));
    p.compOn = isOn (raw ("compOn"));
    p.clipOn = isOn (raw ("clipOn"));
    p.compAmt = raw ("compAmt");
    p.clipDrive = raw ("clipDrive");
    p.threshold = raw ("threshold");
    p.layerMode = isOn (raw ("layerMode"));
    p.satOn = isOn (raw ("satOn"));
    p.limitOn = isOn (raw ("limitOn"));
    p.satDrive = raw ("satDrive");
    p.satMix = raw ("satMix");
    p.limitCeil = raw ("limitCeil");
    p.limitRelease = raw ("limitRelease");
    p.ghostGate = raw ("ghostGate");
    p.pitchMode = truncated (raw ("pitchMode"));
    p.pitchSmooth = raw ("pitchSmooth");
    p.pitchHold = raw ("pitchHold");
    p.pitchGlide = raw ("pitchGlide");
    p.pitchLow = raw ("pitchLow");
    p.pitchHigh = raw ("pitchHigh");
    p.pitchSens = raw ("pitchSens");
    p.compAttack = raw ("compAttack");
    p.compRelease = raw ("compRelease");
    p.compRatio = raw ("compRatio");
    p.satMode = truncated (raw ("satMode"));

    for (size_t layer = 0; layer < (size_t) numLayers; ++layer)
    {
        const auto& cells = layerValues[layer];
        const auto value = [&cells] (std::string_view key)
        {
            const int index = layerKeyIndex (key);
            return index >= 0 ? cells[(size_t) index]->load() : 0.0f;
        };
        auto& l = p.layers[layer];
        l.on = isOn (value ("on"));
        l.solo = isOn (value ("solo"));
        l.tex = truncated (value ("tex"));
        l.level = value ("level");
        l.adsr = isOn (value ("adsr"));
        l.attack = value ("attack");
        l.decay = value ("decay");
        l.sustain = value ("sustain");
        l.release = value ("release");
        l.oct = truncated (value ("oct"));
        l.transpose = value ("transpose");
        l.fine = value ("fine");
        l.tightness = value ("tightness");
        l.pitchLock = value ("pitchLock");
        l.snap = value ("snap");
        l.tone = value ("tone");
        l.distance = value ("distance");
        l.width = value ("width");
        l.low = value ("low");
        l.mid = value ("mid");
        l.high = value ("high");
        l.character = truncated (value ("character"));
        l.track = isOn (value ("track"));
        l.user = isOn (value ("user"));
        l.root = truncated (value ("root"));
        l.sample = userSamples[layer].load();
    }
    return p;
}

void TindralProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (numSamples == 0 || buffer.getNumChannels() == 0)
        return;

    // A NaN, an infinity or an absurdly large value from the host would poison every envelope,
    // filter and tracker for good: non-finite samples become silence, huge ones are limited to
    // 80 dB over full scale.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-maxInputMagnitude, maxInputMagnitude, samples[i]) : 0.0f;
    }

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : left;

    inputPeak.exchange (std::max (meterDecay * inputPeak.load(), blockPeak (buffer)));
    inputScope.push (left, numSamples);

    ++samplesInUse;
    const auto params = readParams();

    int done = 0;
    for (const auto event : midi)
    {
        // Only channel messages matter here; longer ones (system exclusive) would need the heap.
        if (event.numBytes > 3)
            continue;
        const int position = juce::jlimit (0, numSamples, event.samplePosition);
        if (position > done)
        {
            runSubBlock (left, right, done, position - done, params);
            done = position;
        }
        handleMidi (juce::MidiMessage (event.data, event.numBytes, 0.0));
    }
    if (done < numSamples)
        runSubBlock (left, right, done, numSamples - done, params);

    --samplesInUse;

    publishReadouts();
    outputPeak.exchange (std::max (meterDecay * outputPeak.load(), blockPeak (buffer)));
    outputScope.push (left, numSamples);
}

void TindralProcessor::runSubBlock (float* left, float* right, int offset, int numSamples, const tdr::Params& params)
{
    updateMidiPitch (numSamples);
    engine.process (left + offset, right + offset, numSamples, params);
}

void TindralProcessor::publishReadouts()
{
    displayHz.exchange (engine.midiHz > 0.0f ? engine.midiHz : engine.trackedPitch);
    compReduction.exchange (engine.compReductionPeak);
    limiterReduction.exchange (engine.limiterReductionPeak);
    pitchConfidence.exchange (engine.pitchConfidence);
    sourceCents.exchange (engine.tuningOffset * 100.0f);
    trackedNote.exchange (engine.currentNote);
    for (size_t layer = 0; layer < layerEnvelope.size(); ++layer)
        layerEnvelope[layer].exchange (engine.layers[layer].envLevel);
}

// A last-note-priority stack of up to 16 held notes. After the last release the note keeps
// sounding for one second, so a tail that outlives the key is still pitched.
void TindralProcessor::handleMidi (const juce::MidiMessage& message)
{
    const auto removeHeld = [this] (int note)
    {
        const auto end = heldNotes.begin() + heldCount;
        const auto found = std::find (heldNotes.begin(), end, note);
        if (found == end)
            return;
        std::move (found + 1, end, found);
        --heldCount;
    };

    if (message.isNoteOn())
    {
        const int note = message.getNoteNumber();
        removeHeld (note);
        if (heldCount == maxHeldNotes)
        {
            std::move (heldNotes.begin() + 1, heldNotes.end(), heldNotes.begin());
            --heldCount;
        }
        heldNotes[(size_t) heldCount++] = note;
        currentNote = note;
        releaseCountdown = -1;
        engine.midiNoteOn = true;
    }
    else if (message.isNoteOff())
    {
        if (heldCount > 0)
            removeHeld (message.getNoteNumber());

        if (heldCount > 0)
        {
            currentNote = heldNotes[(size_t) heldCount - 1];
        }
        else
        {
            const double sampleRate = getSampleRate();
            releaseCountdown = (int) (sampleRate > 0.0 ? sampleRate : fallbackSampleRate);
        }
    }
    else if (message.isAllNotesOff() || message.isAllSoundOff())
    {
        heldCount = 0;
        currentNote = -1;
        releaseCountdown = 0;
    }
    else if (message.isPitchWheel())
    {
        bend = (float) (message.getPitchWheelValue() - 8192) / 8192.0f;
    }
}

void TindralProcessor::updateMidiPitch (int numSamples)
{
    if (heldCount == 0 && releaseCountdown >= 0)
    {
        releaseCountdown -= numSamples;
        if (releaseCountdown <= 0)
        {
            currentNote = -1;
            releaseCountdown = 0;
        }
    }

    const float bendRange = parameters.getRawParameterValue ("bendRange")->load();
    engine.midiHz = currentNote >= 0
                        ? 440.0f * std::pow (2.0f, ((float) currentNote + bendRange * bend - 69.0f) / 12.0f)
                        : 0.0f;
    midiNote.exchange (currentNote);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TindralProcessor();
}
