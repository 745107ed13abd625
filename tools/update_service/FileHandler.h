#pragma once
// Serves the files under the root: GET and HEAD, one byte range per request
// ("bytes=N-", "bytes=A-B", "bytes=-N"), read piece by piece from disk.
#include <filesystem>

#include "RequestHandler.h"

namespace update_service {

class FileHandler : public RequestHandler {
 public:
  explicit FileHandler(std::filesystem::path root) : pvt_root(std::move(root)) {}
  void Handle(Exchange& exchange) override;

 private:
  std::filesystem::path pvt_root;
};

// One parsed range against a file of the given size.
struct ByteRange {
  enum class Kind { None, Satisfiable, Unsatisfiable } kind = Kind::None;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// Reads a Range header value; anything but one well-formed byte range is None
// (the whole file is sent), as servers commonly do.
ByteRange ParseRange(const std::string& value, std::uint64_t size);

}  // namespace update_service
