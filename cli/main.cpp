/*
 * Program entry: returns runCommandLine's exit status.
 */
#include "cli/climain.h"

int main(int argc, char* argv[])
{
    return runCommandLine(argc, argv);
}
