#pragma once
// Options that only print (--help, --version) are answered before the application object is
// created, so they work on a machine without a display.
#include <optional>

class QCommandLineParser;

// parser holds the executable's description and options, the help and version options
// included. Prints the help or the version when asked and returns the exit code; returns
// nothing when the program is to start. Other options are left to the executable.
std::optional<int> AnswerPrintOnlyOptions(int argc, char* argv[], QCommandLineParser& parser);
