#pragma once
// The launcher's usage for a person at a terminal: asked with "-h" or "--help", it is
// printed instead of a run, so that the question touches nothing.

namespace qx::app {

// True when one of the arguments (the program's path left out) is "-h" or "--help".
bool AsksForUsage(int argc, const char* const* argv);

// The modes and options, one a line, ending with a line break.
const char* UsageText();

}  // namespace qx::app
