#include "plugin/SafeFileWrite.h"

namespace
{
bool writeWholeFile (const juce::File& file, const void* data, size_t size)
{
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk() || (size > 0 && ! out.write (data, size)))
            return false;
        out.flush();  // syncs too, so a crash just after the swap cannot leave an empty file
        if (out.getStatus().failed())
            return false;
    }
    // A write the file-size limit or a full disk cut short can end without an error status.
    return file.getSize() == (juce::int64) size;
}
} // namespace

std::unique_ptr<juce::TemporaryFile> writeBesideTarget (const juce::File& target, const void* data, size_t size)
{
    auto temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    if (! writeWholeFile (temporary->getFile(), data, size))
        return nullptr;  // the temporary file goes with it
    return temporary;
}

bool replaceFileSafely (const juce::File& target, const void* data, size_t size)
{
    if (! target.getParentDirectory().createDirectory())
        return false;
    const auto temporary = writeBesideTarget (target, data, size);
    return temporary != nullptr && temporary->overwriteTargetFileWithTemporary();
}

bool replaceFileSafely (const juce::File& target, const juce::String& text)
{
    return replaceFileSafely (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
