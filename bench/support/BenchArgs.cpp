/*
 * Parses a benchmark's command line with boost::program_options and ends the program itself on
 * --help or an error, so callers handle neither.
 */
#include "BenchArgs.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace bench {

namespace {

void PrintUsage(std::ostream& out, const char* program, const po::options_description& options) {
  out << "usage: " << (program != nullptr ? std::filesystem::path(program).filename().string() : "benchmark")
      << " [options]\n"
      << options;
}

}  // namespace

// The description is taken by value, so adding --help leaves the caller's own copy unchanged.
po::variables_map ParseCommandLine(int argc, char** argv, po::options_description options) {
  options.add_options()("help", "print this text and end");
  po::variables_map values;
  try {
    // Options are spelt out in full: no abbreviations.
    const int style = po::command_line_style::unix_style & ~po::command_line_style::allow_guessing;
    // The empty positional description makes a stray argument throw instead of being ignored.
    po::store(po::command_line_parser(argc, argv).options(options).style(style).positional({}).run(), values);
    if (values.count("help") != 0) {
      PrintUsage(std::cout, argv[0], options);
      std::exit(0);
    }
    // Bound variables are written only here, after the --help check.
    po::notify(values);
  } catch (const po::error& error) {
    std::cerr << error.what() << "\n";
    PrintUsage(std::cerr, argv[0], options);
    std::exit(2);
  }
  return values;
}

}  // namespace bench
