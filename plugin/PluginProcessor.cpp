/*
 * Ties the DSP engine to a JUCE host: it turns parameters into plain snapshots, runs audio through
 * the engine and hands back sound, MIDI and readouts. A block is cleaned, gets one snapshot from
 * completeParams, runs in pieces split at pitch-changing MIDI, and then passes through sendMidi
 * and delayOutput, which share outputDelay. Whole-state edits are wrapped in StateChange, which
 * keeps stateGeneration odd while they last, so that the audio side falls back on its last
 * complete snapshot instead of waiting. Latency changes are only flagged by the listener and
 * applied on a later tick. prepareToPlay has to size the delay lines and prepare the engine before
 * blocks run.
 */
#include "plugin/PluginProcessor.h"
#include "dsp/core/FloatQuad.h"

#include "plugin/FactoryPresets.h"
#include "ui/PluginEditor.h"

#include <cmath>

namespace
{
constexpr double tailSeconds = 30.0;
// Applied once per block, not per second: after a peak of 1.0, silent blocks read 0.8, 0.64,
// 0.512. The meters therefore fall faster with smaller blocks.
constexpr float meterDecay = 0.8f;
constexpr double fallbackSampleRate = 48000.0;
constexpr float maxInputMagnitude = 1.0e4f;

// Largest absolute sample over the channels; a buffer without channels gives 0.
float blockPeak (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    return peak;
}

// Exactly 0.5 counts as off.
bool isOn (float raw) noexcept { return raw > 0.5f; }

// Notes, the pitch wheel and the all-off controllers; longer messages (system exclusive) are
// never among them.
bool changesPitchState (const juce::uint8* data, int size) noexcept
{
    // Also keeps the reads of data[0] and data[1] below within the message.
    if (size < 2 || size > 3)
        return false;
    // Masks out the channel, so 0x90 and 0x93 are both note-ons and every channel is treated
    // alike.
    const int type = data[0] & 0xf0;
    // Controller 120 is all sound off and 123 all notes off; handleMidi has a branch for the two.
    // A message let through here without a branch there would split the block for nothing.
    const bool allOff = type == 0xb0 && (data[1] == 120 || data[1] == 123);
    return type == 0x80 || type == 0x90 || type == 0xe0 || allOff;
}

// Cuts toward zero rather than rounding: 2.9 gives 2.
int truncated (float raw) noexcept { return (int) raw; }

// Where readParams puts each parameter's raw value: plain values, switches (on above 0.5) and
// choices (truncated to their index), for the global controls and for each layer's.
constexpr std::pair<const char*, float tdr::Params::*> globalValueFields[] = {
    { "shadow", &tdr::Params::shadow },
    { "tightness", &tdr::Params::tightness },
    { "pitchLock", &tdr::Params::pitchLock },
    { "snap", &tdr::Params::snap },
    { "tone", &tdr::Params::tone },
    { "distance", &tdr::Params::distance },
    { "width", &tdr::Params::width },
    { "mix", &tdr::Params::mix },
    { "output", &tdr::Params::output },
    { "compAmt", &tdr::Params::compAmt },
    { "clipDrive", &tdr::Params::clipDrive },
    { "threshold", &tdr::Params::threshold },
    { "satDrive", &tdr::Params::satDrive },
    { "satMix", &tdr::Params::satMix },
    { "limitCeil", &tdr::Params::limitCeil },
    { "limitRelease", &tdr::Params::limitRelease },
    { "ghostGate", &tdr::Params::ghostGate },
    { "pitchSmooth", &tdr::Params::pitchSmooth },
    { "pitchHold", &tdr::Params::pitchHold },
    { "pitchGlide", &tdr::Params::pitchGlide },
    { "pitchLow", &tdr::Params::pitchLow },
    { "pitchHigh", &tdr::Params::pitchHigh },
    { "pitchSens", &tdr::Params::pitchSens },
    { "compAttack", &tdr::Params::compAttack },
    { "compRelease", &tdr::Params::compRelease },
    { "compRatio", &tdr::Params::compRatio },
};
// The member type, not the table's name, decides the conversion: a bool member picks the isOn
// overload of converted.
constexpr std::pair<const char*, bool tdr::Params::*> globalSwitchFields[] = {
    { "gainMatch", &tdr::Params::gainMatch },
    { "delta", &tdr::Params::delta },
    { "compOn", &tdr::Params::compOn },
    { "clipOn", &tdr::Params::clipOn },
    { "layerMode", &tdr::Params::layerMode },
    { "satOn", &tdr::Params::satOn },
    { "limitOn", &tdr::Params::limitOn },
};
constexpr std::pair<const char*, int tdr::Params::*> globalChoiceFields[] = {
    { "trigger", &tdr::Params::trigger },
    { "character", &tdr::Params::character },
    { "pitchMode", &tdr::Params::pitchMode },
    { "satMode", &tdr::Params::satMode },
};
constexpr std::pair<const char*, float tdr::LayerParams::*> layerValueFields[] = {
    { "level", &tdr::LayerParams::level },
    { "attack", &tdr::LayerParams::attack },
    { "decay", &tdr::LayerParams::decay },
    { "sustain", &tdr::LayerParams::sustain },
    { "release", &tdr::LayerParams::release },
    { "transpose", &tdr::LayerParams::transpose },
    { "fine", &tdr::LayerParams::fine },
    { "tightness", &tdr::LayerParams::tightness },
    { "pitchLock", &tdr::LayerParams::pitchLock },
    { "snap", &tdr::LayerParams::snap },
    { "tone", &tdr::LayerParams::tone },
    { "distance", &tdr::LayerParams::distance },
    { "width", &tdr::LayerParams::width },
    { "low", &tdr::LayerParams::low },
    { "mid", &tdr::LayerParams::mid },
    { "high", &tdr::LayerParams::high },
};
constexpr std::pair<const char*, bool tdr::LayerParams::*> layerSwitchFields[] = {
    { "on", &tdr::LayerParams::on },
    { "solo", &tdr::LayerParams::solo },
    { "adsr", &tdr::LayerParams::adsr },
    { "track", &tdr::LayerParams::track },
    { "user", &tdr::LayerParams::user },
};
constexpr std::pair<const char*, int tdr::LayerParams::*> layerChoiceFields[] = {
    { "tex", &tdr::LayerParams::tex },
    { "oct", &tdr::LayerParams::oct },
    { "character", &tdr::LayerParams::character },
    { "root", &tdr::LayerParams::root },
};

// The unnamed second argument only selects the overload by its type; readFields passes Field {}
// and its value is ignored.
float converted (float raw, float) noexcept { return raw; }
bool converted (float raw, bool) noexcept { return isOn (raw); }
int converted (float raw, int) noexcept { return truncated (raw); }

// Entry i of `cells` belongs to entry i of `fields`, so the cells must come from findCells called
// with the same table. Each cell is loaded atomically on its own, but the set as a whole is not;
// completeParams deals with a state change that lands in between.
template <typename Snapshot, typename Field, size_t n>
void readFields (Snapshot& snapshot, const std::pair<const char*, Field Snapshot::*> (&fields)[n],
                 const std::vector<std::atomic<float>*>& cells) noexcept
{
    for (size_t i = 0; i < n; ++i)
        snapshot.*fields[i].second = converted (cells[i]->load(), Field {});
}

// Resolves the ids to their raw-value cells once, in table order, so that reading a snapshot on
// the audio thread needs neither string building nor a lookup. `idOf` turns a table key into the
// full id, which is how one layer table serves all three layers.
template <typename Snapshot, typename Field, size_t n, typename IdOf>
std::vector<std::atomic<float>*> findCells (juce::AudioProcessorValueTreeState& parameters,
                                            const std::pair<const char*, Field Snapshot::*> (&fields)[n], IdOf idOf)
{
    std::vector<std::atomic<float>*> cells;
    for (const auto& field : fields)
    {
        cells.push_back (parameters.getRawParameterValue (idOf (field.first)));
        // Stops a debug build on a key that has no parameter, since readFields dereferences each
        // cell unconditionally.
        jassert (cells.back() != nullptr);
    }
    return cells;
}
} // namespace

namespace
{
// Widens [low, high] to take in `n` samples, four lanes at a time.
void foldRange (const float* samples, int n, float& low, float& high) noexcept
{
    // All lanes start from the range so far, so the result can only widen and n = 0 leaves it
    // unchanged.
    tdr::FloatQuad lows = tdr::quadOf (low, low, low, low), highs = tdr::quadOf (high, high, high, high);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        tdr::FloatQuad x;
        tdr::loadQuad (x, samples + i);
        lows = tdr::lowerOf (x, lows);
        highs = tdr::higherOf (x, highs);
    }
    // Each lane holds the extremes of every fourth sample only; this folds the four into one
    // range.
    for (int lane = 0; lane < 4; ++lane)
    {
        low = std::min (lows[lane], low);
        high = std::max (highs[lane], high);
    }
    // The 0 to 3 samples left over: with n = 10 the quads cover 8 and this loop takes the last 2.
    for (; i < n; ++i)
    {
        low = std::min (samples[i], low);
        high = std::max (samples[i], high);
    }
}
} // namespace

// Reduces the signal to one minimum and maximum per samplesPerEntry samples. An entry may span
// several calls: count, curMin and curMax carry the unfinished one over to the next block.
void TindralProcessor::Scope::push (const float* samples, int n) noexcept
{
    // Each entry's samples are folded in one run rather than one sample at a time.
    int i = 0;
    while (i < n)
    {
        if (count == 0)
        {
            // The first sample seeds both ends, otherwise the previous entry's extremes would leak
            // into this one.
            curMin = curMax = samples[i++];
            count = 1;
        }
        // Stops at the end of the input or of the entry, whichever comes first. It is 0 when the
        // seeding sample was the last one, and foldRange then changes nothing.
        const int run = std::min (n - i, samplesPerEntry - count);
        foldRange (samples + i, run, curMin, curMax);
        count += run;
        i += run;

        if (count == samplesPerEntry)
        {
            const int entry = writePos.load (std::memory_order_relaxed);
            min[(size_t) entry].store (curMin, std::memory_order_relaxed);
            max[(size_t) entry].store (curMax, std::memory_order_relaxed);
            // The release store comes after both values, so a reader that acquires writePos also
            // sees the entry before it complete. The mask wraps the index only if `size` is a
            // power of two.
            writePos.store ((entry + 1) & (size - 1), std::memory_order_release);
            count = 0;
        }
    }
}

// Only builds the paths, the preset folder first and the settings file second; nothing is created
// on disk here.
TindralProcessor::UserFiles TindralProcessor::UserFiles::standard()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return { music.getChildFile ("Halvane Audio").getChildFile ("Tindral Presets"),
             appData.getChildFile ("Halvane Audio").getChildFile ("Tindral").getChildFile ("settings.xml") };
}

// The order matters: the cells are looked up before readParams uses them, and the preset and user
// defaults are loaded before the listeners are attached and the undo history is cleared.
TindralProcessor::TindralProcessor (UserFiles files)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "PARAMS", createLayout()),
      userFiles (std::move (files))
{
    const auto globalId = [] (const char* id) { return juce::String (id); };
    snapshotCells.global = { findCells (parameters, globalValueFields, globalId), findCells (parameters, globalSwitchFields, globalId),
                             findCells (parameters, globalChoiceFields, globalId) };
    for (int layer = 0; layer < numLayers; ++layer)
    {
        // Layers count from 0 in the arrays but from 1 in the ids: index 0 with "level" reads
        // "l1level".
        const auto layerId = [layer] (const char* key) { return layerParamId (layer + 1, key); };
        snapshotCells.layers[(size_t) layer] = { findCells (parameters, layerValueFields, layerId),
                                                 findCells (parameters, layerSwitchFields, layerId),
                                                 findCells (parameters, layerChoiceFields, layerId) };
    }

    // The engine writes its hits and pitch readings into these rings, and forwardObservations
    // empties them.
    engine.observations = &engineObservations;

    loadPreset (1);
    // Comes after the preset so that the user's defaults win where both set a value.
    applyUserDefaults();
    for (const auto* id : latencyParameterIds)
        parameters.addParameterListener (id, this);
    // Flushes the start-up values into the tree before the history is cleared. A later flush would
    // record them as an undoable edit.
    commitParameterChanges();
    undoManager.clearUndoHistory();
    keepCompleteParams (readParams());
    // Started last, so that the first tick finds everything applyPendingChanges touches already
    // set up.
    pendingChangesTick = std::make_unique<MessageThreadTick> (20, [this] { applyPendingChanges(); });
}

TindralProcessor::~TindralProcessor()
{
    pendingChangesTick.reset();  // first: a tick under way may still use everything else
    for (const auto* id : latencyParameterIds)
        parameters.removeParameterListener (id, this);
}

const juce::String TindralProcessor::getName() const { return "Tindral"; }

void TindralProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    engine.prepare (sampleRate, maximumBlockSize);
    // Positions count samples from here and are shared by the engine's observations and the MIDI
    // output, so all of them restart together.
    enginePosition = 0;
    midiOut.prepare (sampleRate, midiOutSettings());
    const auto longestDelay = tdr::midi::MidiOut::delaySamples (tdr::midi::MidiOutMode::both, sampleRate);
    // Sized for mode `both`, so switching modes while audio runs needs no allocation. The extra
    // slot is there because delayOutput writes the current sample before it reads the old one: a
    // delay of 4 needs 5 slots.
    for (auto& line : delayLines)
        line.assign ((size_t) longestDelay + 1, 0.0f);
    delayWrite = 0;
    {
        // The state lock keeps the one-shots it reads installed until they are marked as kept.
        const juce::ScopedLock lock (stateLock);
        keepCompleteParams (readParams());
    }
    // The delays are fixed times, so their length in samples has to be worked out again for the
    // new rate.
    updateLatency();
}

void TindralProcessor::releaseResources() {}

double TindralProcessor::getTailLengthSeconds() const { return tailSeconds; }
bool TindralProcessor::acceptsMidi() const { return true; }
bool TindralProcessor::producesMidi() const { return true; }

juce::AudioProcessorEditor* TindralProcessor::createEditor()
{
    return new TindralEditor (*this);
}

bool TindralProcessor::hasEditor() const { return true; }

int TindralProcessor::getNumPrograms() { return tdr::numPresets; }
int TindralProcessor::getCurrentProgram() { return currentProgram; }
void TindralProcessor::setCurrentProgram (int index) { loadPreset (index); }

const juce::String TindralProcessor::getProgramName (int index)
{
    // An index outside the preset table gives an empty name rather than reading past the table.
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
    // Mono to mono and stereo to stereo are accepted; a mono input with a stereo output is
    // refused.
    return layout.getMainInputChannelSet() == output;
}

// Takes a value in the parameter's own units and ignores an unknown id. While a staged state
// exists the value goes into that copy, because the live parameters are about to be replaced by
// it.
void TindralProcessor::setParameterValue (const juce::String& id, float plainValue)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;
    // The round trip through 0..1 applies the parameter's range and step, so the staged value is
    // as legal as one set on the live parameter.
    if (stagedState.isValid())
        putParameter (stagedState, id, parameter->convertFrom0to1 (parameter->convertTo0to1 (plainValue)));
    else
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Converts to plain units first, so that setParameterValue alone decides between the staged and
// the live state.
void TindralProcessor::setParameterNormalised (const juce::String& id, float normalisedValue)
{
    if (auto* parameter = parameters.getParameter (id))
        setParameterValue (id, parameter->convertFrom0to1 (normalisedValue));
}

void TindralProcessor::commitParameterChanges()
{
    if (! stagedState.isValid())
        parameters.copyState();  // flushes every changed value into the tree
}

void TindralProcessor::beginUndoStep (const juce::String& name)
{
    if (stagedState.isValid())
        return;  // a change off the message thread replaces the state, which clears the history
    commitParameterChanges();  // earlier edits keep their own undo step
    undoManager.beginNewTransaction (name);
}

// Code that edits the tree directly must ask here each time. The staged copy exists only until the
// outermost StateChange ends, so the reference must not be kept beyond it.
juce::ValueTree& TindralProcessor::stateForChange()
{
    return stagedState.isValid() ? stagedState : parameters.state;
}

void TindralProcessor::undo()
{
    const StateChange change (*this);
    // Edits not yet flushed have to be in the history before it is stepped back; otherwise undo
    // would skip them and take back an older step.
    commitParameterChanges();
    undoManager.undo();
}

void TindralProcessor::redo()
{
    const StateChange change (*this);
    commitParameterChanges();
    undoManager.redo();
}

bool TindralProcessor::onMessageThread()
{
    // Without a message manager (the offline renderer, a test) every caller is the only thread.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->isThisTheMessageThread();
}

// Nested changes are counted, and only the outermost one moves the generation: from 6 to the odd 7
// here, then to 8 in the destructor. Off the message thread the work is done on a copy of the
// state, which the destructor installs in one go.
TindralProcessor::StateChange::StateChange (TindralProcessor& p)
    : processor (p), lock (p.stateLock), outermost (p.stateChangeDepth++ == 0)
{
    if (! outermost)
        return;
    processor.stateGeneration.fetch_add (1);
    if (! onMessageThread())
        processor.stagedState = processor.parameters.copyState();
}

TindralProcessor::StateChange::~StateChange()
{
    --processor.stateChangeDepth;
    if (! outermost)
        return;
    if (processor.stagedState.isValid())
    {
        // Emptied before the replacement, so that anything replaceState calls back into works on
        // the live state and not on a finished copy.
        const auto staged = std::exchange (processor.stagedState, {});
        processor.parameters.replaceState (staged);
    }
    // Even again only once the new state is in place; from here completeParams accepts fresh
    // snapshots.
    processor.stateGeneration.fetch_add (1);
}

void TindralProcessor::parameterChanged (const juce::String&, float)
{
    latencyOutdated.store (true);  // even asking which thread this is would take a lock
}

void TindralProcessor::applyPendingChanges()
{
    // The flag is cleared before the work, so a change that arrives during updateLatency sets it
    // again and the next tick handles it.
    if (latencyOutdated.exchange (false))
        updateLatency();
    collectRetiredSamples();  // retries what a block in flight held back
}

// The limiter looks 5 ms ahead while it is on, and only the layer path has it: the classic path
// delays nothing there, whatever `limitOn` says. The MIDI output waits for each hit's velocity
// (and a line's notes to settle) and delays the sound by as much. The host is told to compensate both.
void TindralProcessor::updateLatency()
{
    // The rate is 0 until the host has set one, as when the state is touched before prepareToPlay.
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : fallbackSampleRate;
    const auto mode = midiOutSettings().mode;
    const int delay = (int) tdr::midi::MidiOut::delaySamples (mode, rate);
    // delayOutput and sendMidi both read this value, which keeps the sound and the MIDI events in
    // step.
    outputDelay.store (delay);

    const bool limiterOn = isOn (parameters.getRawParameterValue ("limitOn")->load());
    const bool layerPath = isOn (parameters.getRawParameterValue ("layerMode")->load());
    // At 48 kHz the 5 ms come to 240 samples. With limitOn set but layerMode off, only `delay` is
    // reported.
    setLatencySamples ((limiterOn && layerPath ? tdr::Engine::lookAheadSamples (rate) : 0) + delay);
}

tdr::midi::MidiOutSettings TindralProcessor::midiOutSettings() const
{
    const auto raw = [this] (const char* id) { return parameters.getRawParameterValue (id)->load(); };
    tdr::midi::MidiOutSettings settings;
    // Limited before the cast, so that the enum never holds a value outside 0..3.
    settings.mode = (tdr::midi::MidiOutMode) juce::jlimit (0, 3, truncated (raw ("midiOut")));
    settings.hitNote = juce::jlimit (0, 127, juce::roundToInt (raw ("midiHitNote")));
    settings.hitChannel = juce::jlimit (1, 16, juce::roundToInt (raw ("midiHitChannel")));
    settings.noteChannel = juce::jlimit (1, 16, juce::roundToInt (raw ("midiNoteChannel")));
    settings.bendRange = juce::jlimit (0, 24, juce::roundToInt (raw ("bendRange")));
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : fallbackSampleRate;
    // Stays 0 when there is no play head, no position or no tempo, and is handed on like that.
    double bpm = 0.0;
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            bpm = position->getBpm().orFallback (0.0);
    settings.sixteenthSamples = tdr::midi::sixteenthSamples (rate, bpm);
    return settings;
}

// The hits and analyses of the block go to the editor's (or the renderer's) rings and into the
// MIDI events; what the host gets back is only the MIDI output, one delay after its place.
void TindralProcessor::sendMidi (juce::MidiBuffer& midi, int numSamples)
{
    // The engine has already run this block, so blockStart is its first sample and enginePosition
    // becomes the one after its last.
    const auto blockStart = enginePosition;
    enginePosition += numSamples;
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : fallbackSampleRate;
    const int delay = outputDelay.load();

    // What leaves at the start of this block happened `delay` samples earlier, so that is the
    // position from which the new settings count.
    midiOut.setSettings (midiOutSettings(), blockStart - delay);
    // The block's hits and readings have to reach midiOut before it is advanced over them.
    forwardObservations();
    midiOut.advance (tdr::midi::MidiOut::hitsKnownBefore (enginePosition, rate));

    midi.clear();
    midiOut.takeUntil (enginePosition - delay, [&] (const tdr::midi::MidiEvent& event)
    {
        // From engine position to place in this block: with a delay of 480 and a block starting at
        // 4800, an event at 4400 lands at offset 80.
        auto offset = event.position + delay - blockStart;
        // The event was due in an earlier block. It is counted and sent at the very start of this
        // one, since a buffer offset cannot be negative.
        if (offset < 0)
        {
            lateMidiEvents.store (lateMidiEvents.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            offset = 0;
        }
        midi.addEvent (event.data.data(), event.size, (int) offset);
    });
}

// Empties the engine's rings, passing each entry on twice: to the rings read outside the audio
// path and to midiOut.
void TindralProcessor::forwardObservations() noexcept
{
    engineObservations.hits.drain ([this] (const tdr::ObservedHit& hit)
    {
        observations.hits.push (hit);
        midiOut.addHit (hit);
    });
    engineObservations.pitch.drain ([this] (const tdr::PitchReading& reading)
    {
        observations.pitch.push (reading);
        midiOut.addReading (reading);
    });
}

// Forwards straight away instead of leaving the entry in the engine's ring until the next block.
void TindralProcessor::reportLastHit()
{
    engine.reportLastHit();
    forwardObservations();
}

// Holds the sound back by outputDelay in one ring per channel, in place. The rings are written
// even at delay 0, so they hold recent sound when a delay is switched on.
void TindralProcessor::delayOutput (juce::AudioBuffer<float>& buffer)
{
    const int length = (int) delayLines[0].size();
    const int delay = std::min (outputDelay.load(), length - 1);
    // The rings are empty until prepareToPlay has run; the sound then passes through unchanged.
    if (length == 0)
        return;
    const int channels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* line = delayLines[(size_t) ch].data();
        float* samples = buffer.getWritePointer (ch);
        // Both channels start from the same slot; the shared delayWrite moves on once, after the
        // loop.
        int write = delayWrite;
        for (int i = 0; i < numSamples; ++i)
        {
            // Written before the read, so that a delay of 0 returns the sample just stored.
            line[write] = samples[i];
            // Wraps backwards: with 5 slots, write = 1 and delay = 3 give -2, which becomes slot
            // 3.
            int read = write - delay;
            if (read < 0)
                read += length;
            samples[i] = line[read];
            if (++write == length)
                write = 0;
        }
    }
    delayWrite = (delayWrite + numSamples) % length;
}

// Reads without a lock. An odd generation means a state change is under way, and a generation that
// moved during the read means the values may mix two states; in both cases the previous snapshot
// is returned. If 6 was seen before and 7 after, the fresh one is dropped.
const tdr::Params& TindralProcessor::completeParams() noexcept
{
    const auto before = stateGeneration.load();
    if ((before & 1u) == 0)
    {
        const auto fresh = readParams();
        if (stateGeneration.load() == before)
            keepCompleteParams (fresh);
    }
    return lastCompleteParams;
}

// Every snapshot the engine may fall back on marks its one-shots as still playable, so that no
// collection frees them, whichever of prepareToPlay, a state change or a block comes first.
void TindralProcessor::keepCompleteParams (const tdr::Params& params) noexcept
{
    lastCompleteParams = params;
    for (size_t layer = 0; layer < samplesLastPlayed.size(); ++layer)
        samplesLastPlayed[layer].store (params.layers[layer].sample);
}

// Plain reading with no check for a change under way: callers either hold stateLock, run during
// construction or, like completeParams, compare generations around it.
tdr::Params TindralProcessor::readParams() const
{
    tdr::Params p;
    readFields (p, globalValueFields, snapshotCells.global[0]);
    readFields (p, globalSwitchFields, snapshotCells.global[1]);
    readFields (p, globalChoiceFields, snapshotCells.global[2]);
    for (size_t layer = 0; layer < (size_t) numLayers; ++layer)
    {
        auto& l = p.layers[layer];
        const auto& cells = snapshotCells.layers[layer];
        readFields (l, layerValueFields, cells[0]);
        readFields (l, layerSwitchFields, cells[1]);
        readFields (l, layerChoiceFields, cells[2]);
        // The one-shot is not a parameter, so it comes from its own atomic pointer.
        l.sample = userSamples[layer].load();
    }
    return p;
}

void TindralProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Channels without an input may hold leftovers from the host and would otherwise be processed
    // as sound.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (numSamples == 0 || buffer.getNumChannels() == 0)
    {
        // Cleared here too, so that incoming MIDI is not echoed to the host as output.
        midi.clear();
        return;
    }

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
    // In mono both pointers name the same channel, and the engine gets it as left and right.
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : left;

    inputPeak.exchange (std::max (meterDecay * inputPeak.load(), blockPeak (buffer)));
    inputScope.push (left, numSamples);

    // Raised before the snapshot is chosen and lowered after the last run, so that a collection
    // can tell that a block may be playing one-shots from it.
    ++samplesInUse;
    // One snapshot serves the whole block, so parameter changes take effect at block boundaries.
    const auto& params = completeParams();

    // Samples already rendered. In a block of 512 with notes at 100 and 300 the runs are 100, 200
    // and 212 samples long.
    int done = 0;
    for (const auto event : midi)
    {
        // Only notes, the pitch wheel and the all-off messages change what the engine does; a
        // block is split only where one of those lands.
        if (! changesPitchState (event.data, event.numBytes))
            continue;
        const int position = juce::jlimit (0, numSamples, event.samplePosition);
        // Skipped for a message at sample 0 or at the same place as the one before, which would
        // make an empty run.
        if (position > done)
        {
            runSubBlock (left, right, done, position - done, params);
            done = position;
        }
        // Handled after the run that ends at its position, so the change is heard from that sample
        // on.
        handleMidi (juce::MidiMessage (event.data, event.numBytes, 0.0));
    }
    if (done < numSamples)
        runSubBlock (left, right, done, numSamples - done, params);

    --samplesInUse;

    // Needs the whole block rendered, and has to read the incoming events no more, since it reuses
    // `midi` for the output.
    sendMidi (midi, numSamples);
    delayOutput (buffer);

    publishReadouts();
    // Taken after the delay, so the meter and the scope show what the host receives.
    outputPeak.exchange (std::max (meterDecay * outputPeak.load(), blockPeak (buffer)));
    outputScope.push (left, numSamples);
}

void TindralProcessor::runSubBlock (float* left, float* right, int offset, int numSamples, const tdr::Params& params)
{
    // Comes first, so that the engine sees the pitch left by the last message and the release
    // countdown.
    updateMidiPitch (numSamples);
    engine.process (left + offset, right + offset, numSamples, params);
}

void TindralProcessor::publishReadouts()
{
    // A played note takes precedence; midiHz is 0 without one, and the tracked pitch is shown
    // instead.
    displayHz.exchange (engine.midiHz > 0.0f ? engine.midiHz : engine.trackedPitch);
    compReduction.exchange (engine.compReductionPeak);
    limiterReduction.exchange (engine.limiterReductionPeak);
    pitchConfidence.exchange (engine.pitchConfidence);
    // Scaled by 100 for cents: an offset of 0.25 shows as 25.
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
        // Closes the gap without reordering, because the order of the array is the order in which
        // the keys were pressed.
        std::move (found + 1, end, found);
        --heldCount;
    };

    // JUCE treats a note-on with velocity 0 as a note-off, so it takes the next branch.
    if (message.isNoteOn())
    {
        const int note = message.getNoteNumber();
        // A repeated note moves to the top instead of being held twice, so one note-off is enough
        // to release it.
        removeHeld (note);
        if (heldCount == maxHeldNotes)
        {
            // With the stack full the oldest note is forgotten, which makes room for the new one
            // at the end.
            std::move (heldNotes.begin() + 1, heldNotes.end(), heldNotes.begin());
            --heldCount;
        }
        heldNotes[(size_t) heldCount++] = note;
        currentNote = note;
        // Negative means that no release is running.
        releaseCountdown = -1;
        engine.midiNoteOn = true;
    }
    else if (message.isNoteOff())
    {
        if (heldCount > 0)
            removeHeld (message.getNoteNumber());

        if (heldCount > 0)
        {
            // Falls back to the most recent key still down: with 60 and then 64 held, releasing 64
            // returns to 60.
            currentNote = heldNotes[(size_t) heldCount - 1];
        }
        else
        {
            const double sampleRate = getSampleRate();
            // One second is as many samples as the sample rate; updateMidiPitch counts them down.
            releaseCountdown = (int) (sampleRate > 0.0 ? sampleRate : fallbackSampleRate);
        }
    }
    else if (message.isAllNotesOff() || message.isAllSoundOff())
    {
        // Drops the pitch at once, without the one-second hold of an ordinary release.
        heldCount = 0;
        currentNote = -1;
        releaseCountdown = 0;
    }
    else if (message.isPitchWheel())
    {
        // The wheel runs from 0 to 16383 with its centre at 8192, so bend goes from -1 to just
        // under 1.
        bend = (float) (message.getPitchWheelValue() - 8192) / 8192.0f;
    }
}

// Runs once before each engine call, with that run's length, so the countdown follows rendered
// samples rather than blocks.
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
    // Equal temperament with note 69 at 440 Hz: note 57 gives 220, and so does note 69 with a
    // bendRange of 12 and the wheel fully down. A result of 0 stands for no played note.
    engine.midiHz = currentNote >= 0
                        ? 440.0f * std::pow (2.0f, ((float) currentNote + bendRange * bend - 69.0f) / 12.0f)
                        : 0.0f;
    midiNote.exchange (currentNote);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TindralProcessor();
}
