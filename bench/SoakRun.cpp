// tindral_soak: a long offline run of the processor, as a busy session would drive it. Each path
// (independent layers, then classic) gets the given length of 48 kHz audio with hits, tones and
// silences, random automation and MIDI, and every few seconds one of: a program change, an A/B
// switch, a one-shot import, a state save and restore, or a user preset save and load. It checks
// that every output sample is finite and within the limiter's ceiling while the limiter runs,
// that resident memory stays flat after the warm-up, and that no retired one-shot is kept.
//
//     build/bench/tindral_soak [--minutes 60] [--seed 1]
#include "plugin/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 512;
constexpr double warmUpSeconds = 300.0;   // caches and allocator pools settle in this time
// Counted in seconds of audio, not elapsed time, so a faster machine takes the same number of
// samples.
constexpr double memorySampleSeconds = 10.0;

// Reads the resident page count from the second field of /proc/self/statm and scales it by the
// page size: 25600 pages of 4096 bytes give 100 MB. The result is 0 when the file cannot be opened
// or parsed.
double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (statm);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// Input with the variety of a real track: drum-like hits of any loudness, held tones that glide,
// noise, and stretches of silence long enough for every tail to die away.
struct Source
{
    explicit Source (juce::Random& r) : random (r) {}

    // Writes both channels for n samples, so the buffer must hold at least n. Segment, level and
    // phase live in the members, which lets a segment run across block boundaries whatever their
    // sizes.
    void fill (juce::AudioBuffer<float>& buffer, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The counter starts at 0, so the very first sample already picks a segment. A segment
            // given N samples lasts exactly N.
            if (--untilChange <= 0)
                change();
            hitLevel *= hitDecay;
            phase += juce::MathConstants<double>::twoPi * hz / sampleRate;
            // One subtraction is enough: at the highest tone, just under 2560 Hz, the phase moves
            // only about 0.335 radians per sample.
            if (phase > juce::MathConstants<double>::twoPi)
                phase -= juce::MathConstants<double>::twoPi;
            // Drawn on silent samples too, so silence uses up the shared random sequence at the
            // same pace as sound.
            const float noise = random.nextFloat() * 2.0f - 1.0f;
            const float x = silent ? 0.0f : hitLevel * noise + toneLevel * (float) std::sin (phase);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x * 0.8f + 0.05f * noise * toneLevel);
        }
    }

    void change()
    {
        silent = random.nextInt (10) == 0;  // about one segment in ten is silence
        // Silence lasts 1 to 21 s, a sounding segment 50 to 550 ms, which is 2400 to 26400
        // samples.
        untilChange = silent ? (int) (sampleRate * (1.0 + 20.0 * random.nextDouble())) : (int) (sampleRate * (0.05 + 0.5 * random.nextDouble()));
        // Squaring favours quiet hits: a draw of 0.5 becomes 0.25. One in twenty is then scaled by
        // 4, reaching up to 12 dB above full scale.
        hitLevel = std::pow (random.nextFloat(), 2.0f) * (random.nextInt (20) == 0 ? 4.0f : 1.0f);
        // The time constant runs from 5 to 205 ms. At 5 ms, or 240 samples, the factor is about
        // 0.99583, and the hit falls to roughly 37% after those 240 samples.
        hitDecay = 1.0f - 1.0f / (float) (sampleRate * (0.005 + 0.2 * random.nextDouble()));
        toneLevel = random.nextInt (3) == 0 ? 0.3f * random.nextFloat() : 0.0f;
        // Spreads the pitch evenly over six octaves from 40 Hz, so a draw of 0.5 gives 320 Hz. The
        // phase is left alone, so a new pitch starts without a jump in the waveform's phase.
        hz = 40.0 * std::pow (2.0, 6.0 * random.nextDouble());
    }

    // Held by reference: the generator is the run's own, shared with the event choices, and must
    // outlive this object.
    juce::Random& random;
    int untilChange = 0;
    bool silent = false;
    float hitLevel = 0.0f, hitDecay = 0.999f, toneLevel = 0.0f;
    double hz = 110.0, phase = 0.0;
};

// Results of one run. memoryAfterWarmUp at 0 means no baseline has been taken yet, memoryLowest
// starts high so that the first sample replaces it, and an empty failures list means the run
// passed.
struct Figures
{
    double audioSeconds = 0.0, cpuSeconds = 0.0;
    double memoryAfterWarmUp = 0.0, memoryLowest = 1.0e9, memoryHighest = 0.0, memoryAtEnd = 0.0;
    float outputPeak = 0.0f, worstCeilingRatio = 0.0f;
    int programChanges = 0, slotSwitches = 0, imports = 0, stateRestores = 0, presetLoads = 0;
    size_t mostOwnedOneShots = 0;
    juce::StringArray failures;
};

// Writes a decaying stereo sine of 0.05 to 1.55 s at a random sample rate, and returns an empty
// File on failure. Its peak goes above full scale. The index modulo 8 picks the name, so event 13
// writes take5.wav and at most eight takes exist at once.
juce::File writeOneShot (const juce::File& folder, juce::Random& random, int index)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0 };
    const double rate = rates[random.nextInt (4)];
    const int frames = (int) (rate * (0.05 + 1.5 * random.nextDouble()));
    const float hz = 60.0f + 900.0f * random.nextFloat();
    juce::AudioBuffer<float> audio (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float t = (float) i / (float) rate;
        const float x = 1.3f * std::exp (-t * 8.0f) * std::sin (juce::MathConstants<float>::twoPi * hz * t);
        audio.setSample (0, i, x);
        audio.setSample (1, i, 0.7f * x);
    }
    const auto file = folder.getChildFile ("take" + juce::String (index % 8) + ".wav");
    // A FileOutputStream opens an existing file at its end, so an old take must go first or the
    // new one would be appended to it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, frames))
        return {};
    // The writer is a local, so it is destroyed and the WAV header completed before the caller can
    // open the file.
    return file;
}

// Runs one path from a fresh processor and returns its figures. The input, automation, MIDI and
// events all draw from the one generator seeded here, so adding or reordering a draw changes
// everything that follows it for a given seed.
Figures soak (bool layerPath, double seconds, juce::int64 seed, const juce::File& folder)
{
    juce::Random random (seed);
    Figures f;
    TindralProcessor processor ({ folder.getChildFile ("presets"), folder.getChildFile ("settings.xml") });
    processor.setPlayConfigDetails (2, 2, sampleRate, maxBlock);
    processor.prepareToPlay (sampleRate, maxBlock);
    // Events such as a state restore or a preset load can bring their own layerMode, so this is
    // called again after each event to keep the run on its path.
    const auto holdPath = [&] { processor.setParameterValue ("layerMode", layerPath ? 1.0f : 0.0f); };
    holdPath();

    Source source (random);
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    auto& parameters = processor.getParameters();
    auto* layerMode = processor.parameters.getParameter ("layerMode");

    // Positions are 64-bit because a 32-bit sample count would overflow after about 12.4 hours at
    // 48 kHz.
    const auto total = (juce::int64) (seconds * sampleRate);
    juce::int64 done = 0, nextEvent = 0, nextMemorySample = 0;
    int eventIndex = 0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    while (done < total)
    {
        // A host's block sizes vary from call to call.
        const int n = random.nextInt (8) == 0 ? 1 + random.nextInt (maxBlock) : maxBlock;
        // Shrinks or grows within the memory allocated for maxBlock. Old contents are not kept,
        // which is fine because fill writes every sample of the block.
        buffer.setSize (2, n, false, false, true);
        source.fill (buffer, n);

        // Automation: a couple of parameters move on most blocks; the path stays as chosen.
        for (int k = random.nextInt (3); k > 0; --k)
            if (auto* parameter = parameters[random.nextInt (parameters.size())]; parameter != layerMode)
                parameter->setValueNotifyingHost (random.nextFloat());

        // The buffer is reused, so without this the last block's events would be sent again.
        midi.clear();
        // Note-ons and note-offs are drawn independently, both from notes 28 to 87, so some notes
        // are held for long and some offs match no sounding note. Positions below n stay inside
        // the block.
        if (random.nextInt (40) == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 28 + random.nextInt (60), random.nextFloat()), random.nextInt (n));
        if (random.nextInt (50) == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, 28 + random.nextInt (60)), random.nextInt (n));
        if (random.nextInt (60) == 0)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), random.nextInt (n));
        if (random.nextInt (2000) == 0)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), random.nextInt (n));

        // Switching the limiter on crossfades into it over 5 ms; from then on it holds its ceiling.
        const auto params = processor.readParams();
        // Taken before the block runs, as the parameters are, so a block during which the fade is
        // still finishing is not held to the ceiling.
        const bool limiterFadedIn = processor.engine.limitFade >= 1.0f;
        processor.processBlock (buffer, midi);

        const float ceiling = juce::Decibels::decibelsToGain (params.limitCeil, -100.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float y = std::abs (buffer.getSample (ch, i));
                if (! std::isfinite (y) && f.failures.size() < 10)
                    f.failures.add ("non-finite output at " + juce::String ((double) (done + i) / sampleRate, 3) + " s");
                // std::max keeps its first argument when the second is NaN, so a NaN leaves the
                // peak and the ratio untouched and shows up only through the finite test above.
                f.outputPeak = std::max (f.outputPeak, y);
                if (params.limitOn && params.layerMode && limiterFadedIn)
                    f.worstCeilingRatio = std::max (f.worstCeilingRatio, y / ceiling);
            }
        done += n;

        // The message thread's work, every two to five seconds of audio.
        if (done >= nextEvent)
        {
            // The next event falls 96000 to 240000 samples after the end of this block.
            nextEvent = done + (juce::int64) (sampleRate * (2.0 + 3.0 * random.nextDouble()));
            switch (random.nextInt (5))
            {
                case 0:
                    processor.setCurrentProgram (random.nextInt (processor.getNumPrograms()));
                    ++f.programChanges;
                    break;
                case 1:
                    // Half of the switches copy first, so both switching to a fresh copy and
                    // switching to older settings get exercised.
                    if (random.nextBool())
                        processor.copyToOtherSlot();
                    processor.switchSlot (1 - processor.activeSlot);
                    ++f.slotSwitches;
                    break;
                case 2:
                    // Counts an import only if the file was written and importSample returned an
                    // empty string.
                    if (const auto file = writeOneShot (folder, random, eventIndex); file != juce::File())
                        if (processor.importSample (random.nextInt (numLayers), file).isEmpty())
                            ++f.imports;
                    break;
                case 3:
                {
                    juce::MemoryBlock state;
                    processor.getStateInformation (state);
                    processor.setStateInformation (state.getData(), (int) state.getSize());
                    ++f.stateRestores;
                    break;
                }
                default:
                {
                    // The same name is used each time, so later saves meet an existing file.
                    const auto preset = folder.getChildFile ("presets").getChildFile ("soak.tdrpreset");
                    if (processor.saveUserPreset (preset) && processor.loadUserPreset (preset))
                        ++f.presetLoads;
                    break;
                }
            }
            ++eventIndex;
            holdPath();
            // The editor's timer collects retired one-shots; with no block in flight all go.
            processor.collectRetiredSamples();
            // Measured after the collection, so it counts what the processor still holds rather
            // than what was waiting to be collected.
            f.mostOwnedOneShots = std::max (f.mostOwnedOneShots, processor.ownedSamples.size());
        }

        if (done >= nextMemorySample)
        {
            // Advancing from the previous mark, not from done, keeps the samples on a fixed 10 s
            // grid despite uneven blocks.
            nextMemorySample += (juce::int64) (memorySampleSeconds * sampleRate);
            const double memory = residentMegabytes();
            const double at = (double) done / sampleRate;
            // Runs shorter than ten minutes use their second half instead: with --minutes 2 the
            // baseline is taken at 60 s.
            if (at >= warmUpSeconds || done >= total / 2)
            {
                if (f.memoryAfterWarmUp == 0.0)
                    f.memoryAfterWarmUp = memory;
                f.memoryLowest = std::min (f.memoryLowest, memory);
                f.memoryHighest = std::max (f.memoryHighest, memory);
            }
        }
    }
    // Elapsed time of the whole loop, including input generation, events and checks as well as
    // processBlock.
    f.cpuSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    f.audioSeconds = (double) done / sampleRate;
    f.memoryAtEnd = residentMegabytes();

    // The margin of one part in ten thousand, about 0.0009 dB, allows for float rounding.
    if (f.worstCeilingRatio > 1.0001f)
        f.failures.add ("output above the limiter's ceiling: " + juce::String (f.worstCeilingRatio, 5) + " times the ceiling");
    // Each layer keeps at most its installed one-shot and the one its last block played.
    if (f.mostOwnedOneShots > 2 * (size_t) numLayers)
        f.failures.add (juce::String ((int) f.mostOwnedOneShots) + " one-shots kept after a collection");
    // Compares the highest sample with the first, so growth counts even if memory is given back
    // before the end. A baseline of 100 MB fails above 116 MB.
    if (f.memoryHighest - f.memoryAfterWarmUp > 16.0)
        f.failures.add ("resident memory grew by " + juce::String (f.memoryHighest - f.memoryAfterWarmUp, 1) + " MB after the warm-up");
    return f;
}

void print (const char* name, const Figures& f)
{
    std::printf ("%s path: %.0f s of audio in %.1f s (%.0fx real time)\n", name, f.audioSeconds, f.cpuSeconds,
                 f.audioSeconds / f.cpuSeconds);
    std::printf ("  events: %d program changes, %d A/B switches, %d imports, %d state restores, %d user presets\n",
                 f.programChanges, f.slotSwitches, f.imports, f.stateRestores, f.presetLoads);
    std::printf ("  output peak %.3f", f.outputPeak);
    // The ratio stays 0 when no block met the conditions for the ceiling check, and the phrase is
    // then left out.
    if (f.worstCeilingRatio > 0.0f)
        std::printf ("; with the limiter on, at most %.5f of its ceiling", f.worstCeilingRatio);
    std::printf ("\n");
    std::printf ("  resident memory: %.1f MB after warm-up, %.1f..%.1f MB since, %.1f MB at the end\n", f.memoryAfterWarmUp,
                 f.memoryLowest, f.memoryHighest, f.memoryAtEnd);
    std::printf ("  one-shots owned after a collection: at most %d\n", (int) f.mostOwnedOneShots);
    for (const auto& failure : f.failures)
        std::printf ("  FAILED: %s\n", failure.toRawUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    double minutes = 60.0;
    juce::int64 seed = 1;
    // Options are read in pairs, so a last option without a value is ignored and an unknown one is
    // skipped with its value.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]);
        if (option == "--minutes")
            minutes = juce::String (argv[i + 1]).getDoubleValue();
        else if (option == "--seed")
            seed = juce::String (argv[i + 1]).getLargeIntValue();
    }

    // Declared before any processor is built, so JUCE's message manager outlives both runs.
    const juce::ScopedJuceInitialiser_GUI messageManager;
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    folder.createDirectory();

    bool failed = false;
    // Both paths use the same seed and folder, so the classic run starts with the files the layer
    // run left there.
    for (const bool layerPath : { true, false })
    {
        const auto figures = soak (layerPath, minutes * 60.0, seed, folder);
        print (layerPath ? "Layer" : "Classic", figures);
        // Keeps an earlier failure while still letting the second path run and print.
        failed = failed || ! figures.failures.isEmpty();
    }
    folder.deleteRecursively();
    return failed ? 1 : 0;
}
