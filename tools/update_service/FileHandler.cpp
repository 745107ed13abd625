/*
 * Answers GET and HEAD with a file found by joining the request path to the root, whole or as one
 * byte range. Handle settles the status and headers first, then drives the Exchange in a fixed
 * order: BeginBody, WriteBody for each piece, then EndBody, or Close when the announced body
 * cannot be completed. ParseRange turns the Range text into inclusive offsets already cut to the
 * file's size, so the copy loop needs no bounds of its own. The faults enter at separate points:
 * the torrent's shape before opening, the Range handling before the header, the altered bytes
 * while copying.
 */
#include "FileHandler.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "TorrentReshape.h"

namespace update_service {
namespace {

// Accepts decimal digits and nothing else: from_chars takes no sign or blank for an unsigned
// value, and the check of ptr refuses a rest such as the x in "12x". A number too big for 64 bits
// fails through ec.
bool ReadNumber(const std::string& text, std::uint64_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Flips every byte of the file whose offset is one less than a multiple of every
// (none for 0); data holds the file's bytes from offset on.
void Corrupt(char* data, std::size_t size, std::uint64_t offset, std::int64_t every) {
  if (every <= 0) return;
  const auto n = static_cast<std::uint64_t>(every);
  // The first offset at or after this one that is N-1 modulo N.
  std::uint64_t next = offset + (n - 1 - offset % n);
  // With offset 10 and every 4, 10 % 4 is 2, so next starts at 10 + (3 - 2) = 11 and goes on to 15
  // and 19.
  for (; next < offset + size; next += n) data[next - offset] = static_cast<char>(~data[next - offset]);
}

// unique_ptr does not call its deleter for a null pointer, so a failed open never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// The early returns hand back the default range, whose kind is None; first and last mean something
// only when kind is Satisfiable.
ByteRange ParseRange(const std::string& value, std::uint64_t size) {
  ByteRange range;
  const std::string unit = "bytes=";
  if (value.rfind(unit, 0) != 0) return range;
  const std::string ranges = value.substr(unit.size());
  const auto dash = ranges.find('-');
  if (dash == std::string::npos || ranges.find(',') != std::string::npos) return range;
  const std::string a = ranges.substr(0, dash);
  const std::string b = ranges.substr(dash + 1);
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  // For "bytes=-500" of 2000 bytes this gives 1500 to 1999. A count as large as the file or larger
  // starts at 0, and a count of 0 is None.
  if (a.empty()) {
    // The last b bytes.
    if (!ReadNumber(b, last) || last == 0) return range;
    range.kind = size == 0 ? ByteRange::Kind::Unsatisfiable : ByteRange::Kind::Satisfiable;
    range.first = last >= size ? 0 : size - last;
    range.last = size == 0 ? 0 : size - 1;
    return range;
  }
  if (!ReadNumber(a, first)) return range;
  if (b.empty()) {
    // For an empty file last is only a filler, since first >= size then makes the range
    // unsatisfiable.
    last = size == 0 ? 0 : size - 1;
  } else if (!ReadNumber(b, last) || last < first) {
    return range;
  }
  if (first >= size) {
    range.kind = ByteRange::Kind::Unsatisfiable;
    return range;
  }
  range.kind = ByteRange::Kind::Satisfiable;
  range.first = first;
  // "bytes=100-9999" of 1000 bytes becomes 100 to 999. Here first < size holds, so size is at
  // least 1 and size - 1 cannot wrap.
  range.last = std::min(last, size - 1);
  return range;
}

void FileHandler::Handle(Exchange& exchange) {
  const auto method = exchange.Request().method();
  if (method != http::verb::get && method != http::verb::head) {
    exchange.Reply(http::status::method_not_allowed, "only GET and HEAD\n");
    return;
  }
  const std::filesystem::path path = pvt_root / exchange.Path().substr(1);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    exchange.Reply(http::status::not_found, "not found\n");
    return;
  }
  // A torrent file in a faulty shape is made in memory and served like a file.
  std::optional<std::vector<char>> reshaped = ReshapedTorrent(path, exchange.Faults().torrentFault);
  // The stream reads straight from the vector's memory, so reshaped must outlive file; it is
  // declared first and therefore destroyed last.
  std::unique_ptr<std::FILE, FileCloser> file(reshaped ? fmemopen(reshaped->data(), reshaped->size(), "rb")
                                                       : std::fopen(path.c_str(), "rb"));
  const std::uint64_t size = reshaped ? reshaped->size() : std::filesystem::file_size(path, ec);
  if (!file || ec) {
    exchange.Reply(http::status::forbidden, "cannot read\n");
    return;
  }

  ByteRange range;
  const auto rangeField = exchange.Request().find(http::field::range);
  // With ignoreRange the kind stays None, which leads to status 200 and the whole file below.
  if (rangeField != exchange.Request().end() && !exchange.Faults().ignoreRange)
    range = ParseRange(std::string(rangeField->value()), size);

  HttpHeader header{http::status::ok, exchange.Request().version()};
  header.set(http::field::content_type,
             path.extension() == ".torrent" ? "application/x-bittorrent" : "application/octet-stream");
  header.set(http::field::accept_ranges, "bytes");
  std::uint64_t first = 0;
  std::uint64_t length = size;
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    header.result(http::status::range_not_satisfiable);
    header.set(http::field::content_range, "bytes */" + std::to_string(size));
    exchange.BeginBody(header, 0, false);
    exchange.EndBody();
    return;
  }
  if (range.kind == ByteRange::Kind::Satisfiable) {
    header.result(http::status::partial_content);
    const auto shift = exchange.Faults().rangeShift;
    // Only the announced offsets move: with a shift of 5, bytes 100 to 199 go out labelled
    // 105-204. The sum is signed because the shift may be negative.
    header.set(http::field::content_range, "bytes " + std::to_string(static_cast<std::int64_t>(range.first) + shift) +
                                               "-" + std::to_string(static_cast<std::int64_t>(range.last) + shift) +
                                               "/" + std::to_string(size));
    first = range.first;
    length = range.last - range.first + 1;
  }
  // When BeginBody returns false no body is read from the file, but the answer is still finished
  // with EndBody.
  if (!exchange.BeginBody(header, length, true)) {
    exchange.EndBody();
    return;
  }
  if (std::fseek(file.get(), static_cast<long>(first), SEEK_SET) != 0) {
    exchange.Close();
    return;
  }
  std::vector<char> buffer(1024 * 1024);
  std::uint64_t left = length;
  std::uint64_t offset = first;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const std::size_t got = std::fread(buffer.data(), 1, want, file.get());
    // The offset counts from the start of the file, not of the answer, so the same file bytes are
    // altered whatever range is asked for and wherever the pieces split.
    if (got != 0) Corrupt(buffer.data(), got, offset, exchange.Faults().corruptEvery);
    offset += got;
    // Reading nothing while bytes are still owed means the file ended early or failed. The length
    // is already announced, so the connection is closed instead of ending the body as if complete.
    if (got == 0 || !exchange.WriteBody(buffer.data(), got)) {
      exchange.Close();
      return;
    }
    left -= got;
  }
  exchange.EndBody();
}

}  // namespace update_service
