#pragma once

#include "dsp/engine/Engine.h"
#include "dsp/voices/UserSample.h"
#include "dsp/midi/MidiOut.h"
#include "plugin/MessageThreadTick.h"
#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Properties on the root of the state tree.
namespace stateKeys
{
inline const juce::Identifier schema { "schema" };
inline const juce::Identifier preset { "preset" };
inline const juce::Identifier userPresetName { "userPresetName" };
inline const juce::Identifier theme { "theme" };
} // namespace stateKeys

// Sets a parameter's plain value in a state tree, adding its node when missing.
void putParameter (juce::ValueTree& tree, const juce::String& id, float value);

class TindralProcessor : public juce::AudioProcessor,
                         public juce::AudioProcessorValueTreeState::Listener
{
public:
    // Min/max waveform history for the scopes: each ring entry folds 32 consecutive samples.
    // The audio thread writes an entry, then publishes it by moving `writePos` past it; the
    // editor reads only entries before the position it loaded, so it never sees a half-written one.
    struct Scope
    {
        static constexpr int size = 4096;
        static constexpr int samplesPerEntry = 32;

        std::array<std::atomic<float>, size> min {};
        std::array<std::atomic<float>, size> max {};
        std::atomic<int> writePos { 0 };

        // The entry being folded: the audio thread's own.
        int count = 0;
        float curMin = 0.0f;
        float curMax = 0.0f;

        void push (const float* samples, int n) noexcept;
    };

    // Every change of the live state made outside the audio thread (host calls, presets, slots,
    // imports, undo) runs inside one of these, whichever thread it comes from. It holds the state
    // lock and marks the change as under way, so the audio keeps its last complete snapshot until
    // the change is done. Off the message thread the change is made on a copy of the tree that
    // replaces the live state in one step: the live tree, its undo history and the editor's
    // attachments are the message thread's.
    class StateChange
    {
    public:
        explicit StateChange (TindralProcessor& processor);
        ~StateChange();

    private:
        TindralProcessor& processor;
        const juce::ScopedLock lock;
        const bool outermost;

        JUCE_DECLARE_NON_COPYABLE (StateChange)
    };

    // The six per-layer sound knobs that layer randomisation changes.
    static constexpr std::array<const char*, 6> knobIds {
        "tightness", "pitchLock", "snap", "tone", "distance", "width"
    };

    // The pitch-tracking and MIDI output settings: presets leave them alone and user defaults
    // store exactly these.
    static constexpr std::array<const char*, 12> settingIds {
        "pitchMode", "pitchSmooth", "pitchHold", "pitchGlide", "pitchLow", "pitchHigh", "pitchSens", "bendRange",
        "midiOut", "midiHitNote", "midiHitChannel", "midiNoteChannel"
    };

    // The MIDI output's settings, which user presets and the A/B slots leave as they are.
    static constexpr std::array<const char*, 4> midiOutIds { "midiOut", "midiHitNote", "midiHitChannel", "midiNoteChannel" };

    static constexpr int maxHeldNotes = 16;

    // Where the user's presets and default settings live. Tests and the offline renderer pass
    // their own folders so that nothing of the user's leaks in or gets overwritten.
    struct UserFiles
    {
        juce::File presetFolder;
        juce::File settingsFile;  // a missing file means "no saved defaults"

        static UserFiles standard();
    };

    explicit TindralProcessor (UserFiles files = UserFiles::standard());
    ~TindralProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // Applies factory preset `index` (0..75); other indices do nothing.
    void loadPreset (int index);

    // The parameters as they are now, read one by one.
    tdr::Params readParams() const;

    // The snapshot the engine runs on (audio thread): read afresh unless a change of the state is
    // under way or overlapped the reading, in which case the last complete one stays.
    const tdr::Params& completeParams() noexcept;

    // Moves on with every change of the state made outside the audio thread (restores, presets,
    // slots, imports), the only way one-shots and their names change.
    std::uint32_t stateChangeCount() const noexcept { return stateGeneration.load(); }

    // Undo and redo of the editor's steps (message thread).
    void undo();
    void redo();

    // Project state: A/B slots and migration of states from older versions.
    static constexpr int stateSchema = 3;
    juce::ValueTree migrateState (juce::ValueTree tree) const;

    // False for text too large or too deeply nested to be a saved state, not UTF-8, or with XML
    // that JUCE's parser cannot take safely; checked before parsing.
    static bool isPlausibleState (const void* data, size_t size);
    static size_t maxStateSize();
    // Stored text (host state, presets, settings) parsed after those checks; a leading UTF-8
    // byte-order mark, as text editors add, is skipped. Null for anything refused.
    static std::unique_ptr<juce::XmlElement> parseStoredXml (const void* data, size_t size);
    void switchSlot (int index);
    void copyToOtherSlot();

    // User presets, user defaults and layer randomisation.
    bool saveUserPreset (const juce::File& file);
    bool loadUserPreset (const juce::File& file);
    juce::File userPresetFolder() const;
    juce::File userSettingsFile() const;
    bool saveUserDefaults();
    void applyUserDefaults();

    // The editor's tooltip switch, kept in the user settings file; on unless the file says off.
    bool tooltipsEnabled() const;
    bool saveTooltipsEnabled (bool enabled);

    // The editor's zoom in percent of its 1120 x 800 window, also kept in the user settings file
    // and shared by every instance: 100 unless the file holds one of the zoom steps.
    static constexpr std::array<int, 5> zoomSteps { 75, 100, 125, 150, 200 };
    int editorZoom() const;
    bool saveEditorZoom (int percent);
    void randomise (bool vary, int layer);

    // Switches from the classic mode to independent layer processing, folding each layer's
    // octave into its transposition. Does nothing once layer mode is on.
    void enableLayerMode();

    // User one-shots (message thread). importSample returns an empty text on success, else the
    // message to show.
    juce::String importSample (int layer, const juce::File& file);
    void installSample (int layer, std::unique_ptr<tdr::UserSample> sample);
    void collectRetiredSamples();
    void restoreSamples (const juce::ValueTree& tree);
    void getUserPreview (int layer, std::vector<float>& out, int n) const;
    juce::String getSampleName (int layer) const;

    // MIDI note stack and pitch, run on the audio thread between sub-blocks.
    void handleMidi (const juce::MidiMessage& message);
    void updateMidiPitch (int numSamples);

    // Sets a parameter from its plain value through the host-notifying path (undoable); inside a
    // change made off the message thread, on that change's copy of the tree.
    void setParameterValue (const juce::String& id, float plainValue);
    void setParameterNormalised (const juce::String& id, float normalisedValue);

    // The tree records parameter changes on a timer; this records pending ones now, so that a
    // batch of changes lands in the current undo transaction. Starts a new undo step after them.
    void commitParameterChanges();
    void beginUndoStep (const juce::String& name = {});

    // The tree a state change writes to: the live one, or the change's copy off the message thread.
    juce::ValueTree& stateForChange();

    juce::CriticalSection stateLock;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;

    // Display block: written by the audio thread once per callback, read by the editor.
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> displayHz { 220.0f };
    std::atomic<float> compReduction { 0.0f };
    std::atomic<float> limiterReduction { 0.0f };
    std::atomic<float> pitchConfidence { 0.0f };
    std::atomic<float> sourceCents { 0.0f };
    std::atomic<int> trackedNote { -1 };
    std::atomic<int> midiNote { -1 };
    std::array<std::atomic<float>, numLayers> layerEnvelope {};
    Scope inputScope;
    Scope outputScope;

    // MIDI note state (not saved; persists across blocks and prepares).
    std::array<int, maxHeldNotes> heldNotes {};
    int heldCount = 0;
    int currentNote = -1;
    int releaseCountdown = 0;  // samples; -1 while a note is held
    float bend = 0.0f;         // -1..+1

    tdr::Engine engine;

    // The hits and pitch analyses the engine reports, drained by one reader off the audio thread
    // (the offline renderer after each block; the editor may take over the reading later).
    tdr::Observations observations;

    // The MIDI output. The engine reports into rings of its own that the audio thread drains
    // after each block into the MIDI events and on into `observations`. While MIDI is sent, the
    // audio and the events leave `outputDelay` samples late, reported as latency, so that each
    // event lands on its hit with its settled velocity in the host's compensated timeline.
    tdr::Observations engineObservations;
    tdr::midi::MidiOut midiOut;
    std::atomic<int> outputDelay { 0 };
    std::atomic<std::uint32_t> lateMidiEvents { 0 };  // sent at a block's start, after their place
    std::uint32_t droppedMidiEvents() const noexcept { return midiOut.droppedCount(); }

    // At the end of an offline render: reports the hit still inside its velocity window.
    void reportLastHit();

    std::array<juce::ValueTree, 2> slots;
    int activeSlot = 0;
    std::atomic<int> currentProgram { 0 };

    juce::Random random;

    // Raw value cells behind readParams' snapshot, looked up once since it runs on every block:
    // plain values, switches and choices, in the order of the snapshot tables.
    struct SnapshotCells
    {
        using Cells = std::vector<std::atomic<float>*>;
        std::array<Cells, 3> global;
        std::array<std::array<Cells, 3>, numLayers> layers;
    };
    SnapshotCells snapshotCells;

    // One-shot hand-off: the sample each layer plays, swapped atomically. Every installed or
    // retired sample stays owned until a collection finds no audio block in flight.
    std::array<std::atomic<const tdr::UserSample*>, numLayers> userSamples {};
    std::vector<std::unique_ptr<tdr::UserSample>> ownedSamples;
    juce::CriticalSection sampleLock;

    // Raised while an audio callback may be reading one-shots.
    std::atomic<int> samplesInUse { 0 };
    // The one-shots of the snapshot the engine falls back on while a state change is under way.
    std::array<std::atomic<const tdr::UserSample*>, numLayers> samplesLastPlayed {};

    // Only `limitOn` and `layerMode` are listened to: the latency follows the limiter's look-ahead,
    // which only the layer path has. A change may come on any thread (the host's automation on the
    // audio thread), so it only raises a flag that the message thread picks up within 50 ms.
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void updateLatency();
    static constexpr const char* latencyParameterIds[] { "limitOn", "layerMode", "midiOut" };

    // What the message thread picks up 20 times a second: a latency change, one-shots to free.
    void applyPendingChanges();

private:
    void sendMidi (juce::MidiBuffer& midi, int numSamples);
    void forwardObservations() noexcept;
    void delayOutput (juce::AudioBuffer<float>& buffer);
    tdr::midi::MidiOutSettings midiOutSettings() const;
    void runSubBlock (float* left, float* right, int offset, int numSamples, const tdr::Params& params);
    void replaceLiveState (const juce::ValueTree& tree);
    void keepMidiOutSettings (juce::ValueTree& tree) const;
    static bool onMessageThread();

    UserFiles userFiles;
    void publishReadouts();

    std::atomic<std::uint32_t> stateGeneration { 0 };  // odd while a change is under way
    int stateChangeDepth = 0;
    juce::ValueTree stagedState;  // the copy a change off the message thread writes to
    tdr::Params lastCompleteParams;  // set only through keepCompleteParams
    void keepCompleteParams (const tdr::Params& params) noexcept;
    std::atomic<bool> latencyOutdated { false };
    std::int64_t enginePosition = 0;  // samples the engine has processed since it was prepared
    std::array<std::vector<float>, 2> delayLines;
    int delayWrite = 0;
    std::unique_ptr<MessageThreadTick> pendingChangesTick;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TindralProcessor)
};
