#include "plugin/AudioFileCheck.h"

namespace
{
// Passes reads through to the file and notes, once the reader is past the header, a read that
// finds nothing left or a decoder finding the end (the FLAC decoder asks before it reads): the
// reader wanted frames beyond the end of the file. An uncompressed reader asks for exactly the
// bytes of the frames it reads, so there any short read means a frame is missing, even in part;
// a decoder reads ahead in blocks and normally gets less at the end.
class EndOfFileWatch : public juce::InputStream
{
public:
    explicit EndOfFileWatch (std::unique_ptr<juce::InputStream> file) : source (std::move (file)) {}

    bool watching = false;
    bool wholeReads = false;
    bool ranOut = false;

    int read (void* destination, int bytes) override
    {
        const int got = source->read (destination, bytes);
        ranOut = ranOut || (watching && bytes > 0 && (got <= 0 || (wholeReads && got < bytes)));
        return got;
    }
    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override
    {
        const bool exhausted = source->isExhausted();
        ranOut = ranOut || (watching && exhausted);
        return exhausted;
    }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

private:
    std::unique_ptr<juce::InputStream> source;
};
} // namespace

void registerSupportedFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
   #if JUCE_USE_FLAC
    formats.registerFormat (new juce::FlacAudioFormat(), false);
   #endif
}

bool holdsEveryFrame (juce::AudioFormatManager& formats, const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return false;
    auto watch = std::make_unique<EndOfFileWatch> (std::move (stream));
    auto* watched = watch.get();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (watch)));
    if (reader == nullptr)
        return false;

    // Every frame is decoded once (a compressed file can only be checked so), then the last one is
    // read back from where the header puts it, which for an uncompressed file lies past the end
    // when frames are missing.
    watched->watching = true;
    const auto format = reader->getFormatName();
    watched->wholeReads = format == juce::WavAudioFormat().getFormatName() || format == juce::AiffAudioFormat().getFormatName();
    constexpr int chunk = 8192;
    juce::AudioBuffer<float> scratch (2, chunk);
    const auto length = reader->lengthInSamples;
    for (juce::int64 start = 0; start < length && ! watched->ranOut; start += chunk)
        reader->read (&scratch, 0, (int) std::min<juce::int64> (chunk, length - start), start, true, true);
    if (length > 0)
        reader->read (&scratch, 0, 1, length - 1, true, true);
    return ! watched->ranOut;
}
