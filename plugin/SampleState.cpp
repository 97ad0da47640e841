// User one-shots: import and conditioning, the lock-free hand-off to the audio thread with
// deferred freeing, and their storage in the project state.
#include "plugin/SampleState.h"

#include "plugin/AudioFileCheck.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
constexpr float conditionedPeak = 0.6f;   // loud files are brought down to this peak
constexpr double edgeFadeSeconds = 0.0005;  // fades keep the edges from clicking
// This threshold also keeps the divisor of the gain in importSample above zero.
constexpr float silentPeak = 0.0000001f;
const char* const cannotRead = "Cannot read this audio file (WAV / AIFF / FLAC)";

// Import and decode share this test, so a rate accepted at import is accepted again when the
// project is reloaded.
bool isUsableRate (double rate)
{
    return std::isfinite (rate) && rate >= sampleblob::minRate && rate <= sampleblob::maxRate;
}

// The rate must have passed isUsableRate first, because converting a NaN or an out-of-range
// product to an integer is undefined. The fraction of a frame is dropped.
juce::int64 maxFrames (double rate)
{
    return (juce::int64) (sampleblob::maxSeconds * rate);
}

// The byte count that JUCE's base-64 text announces before its '.'; -1 when malformed.
juce::int64 announcedSize (const juce::String& text)
{
    const int dot = text.indexOfChar ('.');
    // Text without a dot gives -1 here and is refused too. At most 12 digits can follow from this
    // limit, so the conversion below cannot overflow 64 bits.
    if (dot <= 0 || dot > 12)
        return -1;
    const auto digits = text.substring (0, dot);
    if (! digits.containsOnly ("0123456789"))
        return -1;
    return digits.getLargeIntValue();
}
} // namespace

namespace sampleblob
{
// The layout is magic, frame count, rate, then the whole left channel followed by the whole right
// one, not interleaved. decode reads the fields back in exactly this order, so the two must change
// together.
juce::String encode (const tdr::UserSample& sample)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt (sample.frames());
    out.writeDouble (sample.sampleRate);
    for (float x : sample.left)
        out.writeFloat (x);
    for (float x : sample.right)
        out.writeFloat (x);
    return out.getMemoryBlock().toBase64Encoding();
}

std::unique_ptr<tdr::UserSample> decode (const juce::String& text)
{
    if (text.length() > maxTextLength)
        return nullptr;

    // Refuse a size prefix the text cannot hold before decoding allocates it.
    const auto size = announcedSize (text);
    // The lower bound also catches the -1 of a malformed prefix. A base-64 character carries only
    // 6 bits, so an honest byte count is always smaller than the text's length.
    if (size <= headerBytes - 1 || size > (juce::int64) text.length())
        return nullptr;

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text) || block.getSize() < (size_t) headerBytes)
        return nullptr;

    // The stream reads the block in place without copying it, so the block has to outlive it.
    juce::MemoryInputStream in (block, false);
    if ((juce::uint32) in.readInt() != magic)
        return nullptr;
    const int frames = in.readInt();
    const double rate = in.readDouble();
    // The rate comes first because maxFrames depends on it, and the frame count is known to be
    // positive before the cast to size_t. Each frame takes two 4-byte floats, so 1000 frames need
    // exactly 8000 bytes after the header.
    if (! isUsableRate (rate) || frames < 2 || frames > maxFrames (rate)
        || block.getSize() != (size_t) headerBytes + 8 * (size_t) frames)
        return nullptr;

    auto sample = std::make_unique<tdr::UserSample>();
    sample->sampleRate = rate;
    for (auto* channel : { &sample->left, &sample->right })
    {
        channel->resize ((size_t) frames);
        for (auto& x : *channel)
        {
            x = in.readFloat();
            // Import limits peaks to conditionedPeak, so samples it stored stay well within this
            // range.
            if (! std::isfinite (x) || std::abs (x) > 1.0f)
                return nullptr;
        }
    }
    return sample;
}
} // namespace sampleblob

// Layers count from 0 in these keys but from 1 in parameter ids: layer 0 is stored under
// "sample0", while its switches use layerParamId (1, ...).
juce::Identifier sampleKey (int layer) { return "sample" + juce::String (layer); }
juce::Identifier sampleNameKey (int layer) { return "sample" + juce::String (layer) + "Name"; }

// The file is read, checked and conditioned in full before the state change opens, so every error
// return leaves the project as it was.
juce::String TindralProcessor::importSample (int layer, const juce::File& file)
{
    if (layer < 0 || layer >= numLayers)
        return "Choose a layer first";

    juce::AudioFormatManager formats;
    registerSupportedFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // JUCE's WAV and AIFF readers never get past a frame larger than their buffer (5760 bytes);
    // no one-shot has more than 64 channels or 64-bit samples.
    if (reader == nullptr || reader->numChannels > 64 || reader->bitsPerSample > 64)
        return cannotRead;

    const double rate = reader->sampleRate;
    if (! isUsableRate (rate) || reader->lengthInSamples < 2 || reader->numChannels < 1)
        return "Unsupported audio rate or empty file";
    // Checked before the buffer is allocated, so an overlong file costs no memory.
    if (reader->lengthInSamples > maxFrames (rate))
        return "Choose a one-shot of 5 seconds or shorter";
    if (! holdsEveryFrame (formats, file))
        return cannotRead;

    const int frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (2, frames);
    audio.clear();
    if (! reader->read (&audio, 0, frames, 0, true, reader->numChannels > 1))
        return "The audio file could not be read";
    // A mono file fills both sides; of a file with more channels only the first two are used.
    if (reader->numChannels == 1)
        audio.copyFrom (1, 0, audio, 0, 0, frames);

    float peak = 0.0f;
    bool finite = true;
    for (int ch = 0; ch < 2 && finite; ++ch)
        for (int i = 0; i < frames && finite; ++i)
        {
            const float x = audio.getSample (ch, i);
            finite = std::isfinite (x);
            peak = std::max (peak, std::abs (x));
        }
    if (! finite || peak < silentPeak)
        return "The one-shot is silent or contains invalid samples";

    auto sample = std::make_unique<tdr::UserSample>();
    sample->sampleRate = rate;
    // One gain for both channels keeps the stereo balance. A peak of 1.2 gives 0.5, while a peak
    // of 0.3 would give 2 and is capped at 1, so quiet files are not raised.
    const float gain = std::min (conditionedPeak / peak, 1.0f);
    // At 44100 Hz this is 22 frames: frame 0 is silent, frame 11 has half gain and frame 22 full
    // gain, mirrored at the end. Half the length is the limit, so the two fades cannot overlap.
    const int fade = std::min ((int) (edgeFadeSeconds * rate), frames / 2);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& channel = ch == 0 ? sample->left : sample->right;
        channel.resize ((size_t) frames);
        for (int j = 0; j < frames; ++j)
        {
            const float edge = fade > 0 ? std::min ((float) std::min (j, frames - 1 - j) / (float) fade, 1.0f) : 1.0f;
            const float x = audio.getSample (ch, j) * gain * edge;
            if (! std::isfinite (x))
                return "The one-shot contains invalid samples";
            channel[(size_t) j] = x;
        }
    }

    const StateChange change (*this);
    beginUndoStep ("Import one-shot");  // earlier edits keep their own undo step
    enableLayerMode();
    // Fetched inside the change, since off the message thread this is the change's copy and not
    // the live tree.
    auto& state = stateForChange();
    // Encoding has to come before the sample is moved into installSample below.
    state.setProperty (sampleKey (layer), sampleblob::encode (*sample), nullptr);
    state.setProperty (sampleNameKey (layer), file.getFileNameWithoutExtension(), nullptr);
    installSample (layer, std::move (sample));
    setParameterValue (layerParamId (layer + 1, "on"), 1.0f);
    setParameterValue (layerParamId (layer + 1, "user"), 1.0f);
    setParameterValue (layerParamId (layer + 1, "track"), 0.0f);
    // Records the parameter changes now, so that they join the undo step begun above.
    commitParameterChanges();
    collectRetiredSamples();
    return {};
}

// Takes ownership; null leaves the layer without a one-shot. The layer must be in range. The
// replaced sample is not freed here, as an audio block may still be reading it: it stays in
// ownedSamples until collectRetiredSamples.
void TindralProcessor::installSample (int layer, std::unique_ptr<tdr::UserSample> sample)
{
    const juce::ScopedLock lock (sampleLock);
    const tdr::UserSample* incoming = sample.get();
    if (sample != nullptr)
        ownedSamples.push_back (std::move (sample));
    userSamples[(size_t) layer].exchange (incoming);
}

// Frees retired one-shots, but only while no audio block is in flight: a block that starts
// afterwards can only play one-shots that are installed, or those of the snapshot the last block
// ran on (kept while a state change is under way).
void TindralProcessor::collectRetiredSamples()
{
    const juce::ScopedLock lock (sampleLock);
    if (samplesInUse.load() != 0)
        return;

    const auto stillPlayable = [this] (const tdr::UserSample* s)
    {
        const auto holds = [s] (const auto& slot) { return slot.load() == s; };
        return std::any_of (userSamples.begin(), userSamples.end(), holds)
               || std::any_of (samplesLastPlayed.begin(), samplesLastPlayed.end(), holds);
    };
    ownedSamples.erase (std::remove_if (ownedSamples.begin(), ownedSamples.end(),
                                        [&stillPlayable] (const auto& owned) { return ! stillPlayable (owned.get()); }),
                        ownedSamples.end());
}

// A layer whose text is missing or refused by decode gets null, so no one-shot of the previous
// state stays installed.
void TindralProcessor::restoreSamples (const juce::ValueTree& tree)
{
    for (int layer = 0; layer < numLayers; ++layer)
        installSample (layer, sampleblob::decode (tree.getProperty (sampleKey (layer)).toString()));
    collectRetiredSamples();
}

void TindralProcessor::getUserPreview (int layer, std::vector<float>& out, int n) const
{
    // Holding this lock keeps a collection from freeing the sample while it is read.
    const juce::ScopedLock lock (sampleLock);
    out.assign ((size_t) std::max (n, 0), 0.0f);
    if (layer < 0 || layer >= numLayers || n <= 0)
        return;
    const auto* sample = userSamples[(size_t) layer].load();
    if (sample == nullptr)
        return;

    // Each bin keeps its sample of largest magnitude, sign included.
    const auto frames = (juce::int64) sample->frames();
    float largest = 0.000001f;
    for (int bin = 0; bin < n; ++bin)
    {
        // With 10 frames and 4 bins the edges fall at 0, 2, 5, 7 and 10. With more bins than
        // frames some are empty and stay at 0. The 64-bit product cannot overflow.
        const auto begin = frames * bin / n, end = frames * (bin + 1) / n;
        float value = 0.0f;
        for (auto i = begin; i < end; ++i)
            if (std::abs (sample->left[(size_t) i]) > std::abs (value))
                value = sample->left[(size_t) i];
        out[(size_t) bin] = value;
        largest = std::max (largest, std::abs (value));
    }
    // Scales the largest peak to 1, so -0.3 and 0.6 become -0.5 and 1. The small starting value of
    // the divisor avoids dividing by zero for a silent left channel.
    for (auto& v : out)
        v /= largest;
}

juce::String TindralProcessor::getSampleName (int layer) const
{
    const juce::ScopedLock lock (stateLock);
    return parameters.state.getProperty (sampleNameKey (layer), "User one-shot").toString();
}
