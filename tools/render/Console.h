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

// Makes the console show the UTF-8 text the renderer prints (on Windows it would otherwise read
// the bytes in its own code page).
void useUtf8Output();

// True when progress can be drawn: the error stream is a terminal.
bool errorsGoToTerminal();
} // namespace tdr::render::console
