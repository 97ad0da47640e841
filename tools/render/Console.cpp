/*
 * Hands the renderer its arguments as UTF-8, switches a Windows console to UTF-8 for as long as a
 * Utf8Output lives, and tells whether the error stream is a terminal, with separate code for
 * Windows and other systems.
 */
#include "tools/render/Console.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
 #include <io.h>
 #include <cstdio>
#else
 #include <unistd.h>
#endif

namespace tdr::render::console
{
std::vector<std::string> utf8Arguments (int argc, char* argv[])
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (argc, argv);
    std::vector<std::string> args;
    int count = 0;
    // The call returns null on failure, which leaves the list empty, without even a program name.
    // Its block belongs to the caller and is freed with LocalFree once the strings are copied.
    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 0; i < count; ++i)
            args.push_back (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (wide[i]))).toStdString());
        LocalFree (wide);
    }
    return args;
   #else
    return { argv, argv + argc };
   #endif
}

Utf8Output::Utf8Output()
{
   #if JUCE_WINDOWS
    previousCodePage = GetConsoleOutputCP();  // 0 without a console
    if (previousCodePage != 0)
        SetConsoleOutputCP (CP_UTF8);
   #endif
}

Utf8Output::~Utf8Output()
{
   #if JUCE_WINDOWS
    if (previousCodePage != 0)
    {
        // What is still buffered was written as UTF-8 and is shown as such.
        std::fflush (stdout);
        std::fflush (stderr);
        SetConsoleOutputCP (previousCodePage);
    }
   #endif
}

bool errorsGoToTerminal()
{
   #if JUCE_WINDOWS
    return _isatty (_fileno (stderr)) != 0;
   #else
    return isatty (STDERR_FILENO) != 0;
   #endif
}
} // namespace tdr::render::console
