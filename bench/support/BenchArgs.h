#pragma once
// How every benchmark reads its command line: it declares its options, binds them to
// its variables with po::value(&variable)->default_value(...), and calls
// ParseCommandLine once.
#include <boost/program_options.hpp>

namespace bench {

namespace po = boost::program_options;

// Reads the command line against options, to which it adds --help. On --help it prints
// the usage to standard output and ends the program with 0; on a bad command line (an
// unknown option, a missing or malformed value, a stray argument) it prints the error
// and the usage to standard error and ends the program with 2. When it returns, every
// bound variable holds its value and the map holds every option.
po::variables_map ParseCommandLine(int argc, char** argv, po::options_description options);

}  // namespace bench
