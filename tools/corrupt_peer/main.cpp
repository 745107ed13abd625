// corrupt_peer: a BitTorrent peer for tests that sends blocks with one byte wrong
// (see --help). Talks to 127.0.0.1 only and stops by itself.
#include <iostream>
#include <stdexcept>

#include "CorruptPeer.h"

int main(int argc, char** argv) {
  corrupt_peer::Options options;
  try {
    options = corrupt_peer::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::cerr << "corrupt_peer: " << e.what() << "\n\n" << corrupt_peer::OptionsHelp();
    return 2;
  }
  if (options.help) {
    std::cout << corrupt_peer::OptionsHelp();
    return 0;
  }
  try {
    const corrupt_peer::Totals totals = corrupt_peer::Run(options);
    std::cout << "connections: " << totals.connections << ", wrong blocks sent: " << totals.blocks << std::endl;
  } catch (const std::runtime_error& e) {
    std::cerr << "corrupt_peer: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
