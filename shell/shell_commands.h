// Packing and unpacking from the shell: no window, no display, the window's
// rules and messages.
#pragma once

#include "command_line.h"

// Does each file of a --pack or --unpack command line in turn; a file that
// fails is named on standard error and the others are still done. Returns
// the exit status: 0 when every file was done, 1 otherwise.
int RunShellCommands(const TCommandLine& command);
