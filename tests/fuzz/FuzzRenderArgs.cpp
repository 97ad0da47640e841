// The renderer's command line as main() receives it: the input's bytes split at newlines are
// the arguments. A parsed command line is applied to a processor as a render would, without
// rendering.
#include "FuzzSupport.h"

#include "tools/render/Renderer.h"

#include <string>
#include <vector>

namespace
{
void writeSeeds (const char* folder)
{
    const char* const lines[] = {
        "drums.wav\n-o\nout.wav\n--preset\nChain Snare\n--set\nshadow=80",
        "-o\ndemo.wav\n--midi\nbass.mid\n--rate\n96000\n--bits\n32\n--block=64\n--tail\n2.5",
        "--set=l2tex=175\n--set\nlimitCeil=-40\n--set\nmix=1e3\n-o\nx.wav\n-q",
        "--list-presets\n--help\n--\n-weird.wav",
        "--preset\n75\n--set\nPitchMode=2\n-o\n/tmp/x.wav",
    };
    int index = 0;
    // strlen leaves out the terminating zero, which would otherwise become part of the last
    // argument.
    for (const auto* line : lines)
        fuzzsupport::writeSeed (folder, "args-" + juce::String (index++), line, strlen (line));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    return fuzzsupport::initialise (writeSeeds);
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The first word stands where main() gets the program name. The second starts empty, so
    // "-o\nx.wav" gives three words, and an empty input still gives one empty argument.
    std::vector<std::string> words (1, "tindral-render");
    words.emplace_back();
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == '\n')
            words.emplace_back();
        else
            words.back() += (char) data[i];
    }
    // The pointers are taken only once words is complete, because growing it can move the strings
    // and leave earlier pointers dangling. Each argument ends at its first zero byte, as a C
    // string does.
    std::vector<const char*> argv;
    for (const auto& word : words)
        argv.push_back (word.c_str());

    juce::StringArray args;
    tdr::render::Options options;
    // Both calls return an error text, empty on success. The order matters: parseArguments needs
    // the args that readCommandLine fills, and refused command lines end here.
    if (tdr::render::readCommandLine ((int) argv.size(), argv.data(), args).isNotEmpty()
        || tdr::render::parseArguments (args, options).isNotEmpty())
        return 0;

    FUZZ_CHECK (options.blockSize >= tdr::render::minBlockSize && options.blockSize <= tdr::render::maxBlockSize);
    auto& p = fuzzsupport::processor();
    juce::StringArray warnings;
    // Settings may still be refused after parsing, and then the processor check is skipped.
    // Warnings do not count as failure.
    if (tdr::render::applySettings (p, options, warnings).isEmpty())
        fuzzsupport::checkProcessor (p);
    return 0;
}
