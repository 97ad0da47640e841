// What the renderer's command line and console need from the system, in one place.
#pragma once

#include <string>
#include <vector>

namespace tdr::render::console
{
// The program's arguments, argv[0] included, as UTF-8 text. Windows hands main() its arguments in
// the system's code page, which cannot hold every file name, so there they are read afresh as
// wide text; elsewhere they are main()'s own.
std::vector<std::string> utf8Arguments (int argc, char* argv[]);

// While it lives, the console shows the UTF-8 text the renderer prints (on Windows it would
// otherwise read the bytes in its own code page); the console is shared with the shell and the
// programs run after, so the code page it had is given back at the end.
class Utf8Output
{
public:
    Utf8Output();
    ~Utf8Output();
    Utf8Output (const Utf8Output&) = delete;
    Utf8Output& operator= (const Utf8Output&) = delete;

private:
    unsigned int previousCodePage = 0;
};

// True when progress can be drawn: the error stream is a terminal.
bool errorsGoToTerminal();
} // namespace tdr::render::console
