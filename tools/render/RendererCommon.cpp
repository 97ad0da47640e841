/*
 * Turns command-line text into numbers and files, writes numbers back as short text, and lists the
 * files a render is asked to write.
 */
#include "tools/render/RendererCommon.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

namespace tdr::render
{

// Whole text must be a number; rejects "", "12abc", "nan" and "inf".
bool parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return false;

    char* end = nullptr;
    const double value = std::strtod (trimmed.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12abc" leaves end short of the text's
    // end. "1e999" overflows to infinity and is refused here too. result is written only on
    // success.
    if (end != trimmed.c_str() + trimmed.size() || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}

bool parseWholeNumber (const juce::String& text, int& result)
{
    double value = 0.0;
    // The 1.0e9 limit keeps the cast below within a 32-bit int. "3.0" passes as 3, "3.5" fails.
    if (! parseNumber (text, value) || value != std::floor (value) || std::abs (value) > 1.0e9)
        return false;

    result = (int) value;
    return true;
}

// 80 -> "80", 0.25 -> "0.25", -0.1 -> "-0.1"
juce::String formatNumber (double value)
{
    if (value == std::floor (value) && std::abs (value) < 1.0e15)
        return juce::String ((juce::int64) value);

    // Four decimals at most: 0.25 becomes "0.2500" and then "0.25", while 0.00001 becomes
    // "0.0000", "0." and finally "0".
    auto text = juce::String (value, 4);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    return text.trimCharactersAtEnd (".");
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    // Catches links and different spellings of the same path.
    std::error_code error;
    // The overload with an error code returns false instead of throwing, for example when neither
    // file exists.
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}


// Every output asked for, "-o" first, with the option that names it.
std::vector<std::pair<juce::String, juce::File>> requestedOutputs (const Options& options)
{
    std::vector<std::pair<juce::String, juce::File>> outputs { { "-o", options.output } };
    for (const auto& extra : extraOutputs)
        if (options.*extra.file != juce::File())
            outputs.push_back ({ extra.option, options.*extra.file });
    return outputs;
}


} // namespace tdr::render
