#pragma once

// The command-line companion from its arguments to its exit status.
int runCommandLine(int argc, char* argv[]);
