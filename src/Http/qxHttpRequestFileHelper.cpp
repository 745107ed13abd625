#include "Http/qxHttpRequestFileHelper.h"

#include <algorithm>
#include <charconv>

#include "Http/qxHttpException.h"
#include "Platform/Errors.h"
#include "Platform/Time.h"

namespace qx::http {
namespace {

constexpr const wchar_t* kSource = L"src/Base/Http/qxHttpRequestFileHelper";

bool ReadNumber(std::string_view text, std::int64_t& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() && value >= 0;
}

// A Content-Range value "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"), or
// "bytes */TOTAL" with first and last left at -1.
struct ContentRange {
  std::int64_t first = -1;
  std::int64_t last = -1;
  std::int64_t total = -1;  // -1 for "*"
};

bool ParseContentRange(const std::string& value, ContentRange& range) {
  const std::string_view unit = "bytes ";
  std::string_view text(value);
  if (text.substr(0, unit.size()) != unit) return false;
  text.remove_prefix(unit.size());
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view span = text.substr(0, slash);
  const std::string_view total = text.substr(slash + 1);
  if (total != "*" && !ReadNumber(total, range.total)) return false;
  if (span == "*") return true;
  const auto dash = span.find('-');
  return dash != std::string_view::npos && ReadNumber(span.substr(0, dash), range.first) &&
         ReadNumber(span.substr(dash + 1), range.last) && range.first <= range.last;
}

}  // namespace

http_request_file_helper::~http_request_file_helper() {
  stop(true);
  close();
}

bool http_request_file_helper::pvt_fail(std::uint32_t code, std::int32_t line, const wchar_t* signature) {
  setError(std::make_unique<SysException>(code, kSource, line, signature));
  return false;
}

void http_request_file_helper::pvt_invalidLength(double current, double contentLength, std::int64_t refusedSize) {
  pvt_refusedSize = refusedSize;
  setError(std::make_unique<http_exception>(
      String::Format(L"Invalid content length. full_size: %f, requested_size: %f, content_len: %f",
                     static_cast<double>(pvt_expectedSize), current, contentLength)));
}

bool http_request_file_helper::pvt_cut(std::uint64_t size, std::uint64_t current) {
  // Cutting a file at its own length changes nothing, but some file systems
  // then flush the whole file when it is closed, which slows every download.
  return size == current || pvt_file.Truncate(size);
}

bool http_request_file_helper::Start(const std::string& url, const String& path, std::int64_t expectedSize,
                                     std::uint32_t speedLimit) {
  std::lock_guard guard(*this);
  if (!isIdle()) return false;
  close();
  const String signature(__PRETTY_FUNCTION__);
  std::uint64_t current = 0;
  std::uint64_t size = 0;
  pvt_file = platform::File::Open(path, platform::File::Access::Write, platform::File::Disposition::OpenAlways);
  std::int32_t failedLine = 0;
  if (!pvt_file) {
    failedLine = 55;
  } else if (!pvt_file.Size(&current)) {
    failedLine = 57;
  } else {
    // A file longer than expected is not ours to continue: start over.
    size = static_cast<std::int64_t>(current) > expectedSize ? 0 : current;
    if (!pvt_file.Seek(size)) {
      failedLine = 62;
    } else if (!pvt_cut(size, current)) {
      failedLine = 64;
    }
  }
  if (failedLine != 0) {
    const std::uint32_t code = platform::GetLastError();
    close();
    return pvt_fail(code, failedLine, signature);
  }

  http_request_info info;
  info.url = url;
  info.kind = get;
  info.headers.push_back("Range: bytes=" + std::to_string(size) + "-");
  info.max_recv_speed = speedLimit;
  pvt_expectedSize = expectedSize;
  pvt_offset = static_cast<std::int64_t>(size);
  pvt_complete = false;
  pvt_refusedSize.reset();
  pvt_info.start_time = pvt_info.end_time = qx::platform::GetTickSeconds();
  return startThread(info);
}

bool http_request_file_helper::pvt_rangeMatches(std::int64_t offset) {
  std::string value;
  ContentRange range;
  return curlRequest().getHeader("Content-Range", value) && ParseContentRange(value, range) &&
         range.first == offset && range.last == pvt_expectedSize - 1 &&
         (range.total == -1 || range.total == pvt_expectedSize);
}

bool http_request_file_helper::onReceiveInfo() {
  const String signature(__PRETTY_FUNCTION__);
  std::int32_t port = 0;
  if (getServerAddress(pvt_info.server_address, port)) pvt_info.server_port = port;
  std::int32_t code = 0;
  getResponseCode(code);
  double contentLength = -1;
  getContentLength(contentLength);
  const auto length = static_cast<std::int64_t>(contentLength);

  if (code == 416 && pvt_offset == pvt_expectedSize) {
    // Nothing was left to ask for: the file is whole, unless the server says
    // its file has another size.
    std::string value;
    ContentRange range;
    if (!curlRequest().getHeader("Content-Range", value) ||
        (ParseContentRange(value, range) && range.total == pvt_expectedSize)) {
      pvt_complete = true;
      return true;
    }
  }
  if (code != 200 && code != 206) {
    setError(std::make_unique<http_exception>(String::Format(L"Unexpected http server response code(%d).", code)));
    return false;
  }
  if (code == 200) {
    // The server ignored the range: the whole file comes again. A length that
    // cannot be the file's is refused before the part on disk is thrown away.
    if (length >= 0 && length != pvt_expectedSize) {
      // The whole file anew: its bytes would begin at 0.
      pvt_invalidLength(static_cast<double>(pvt_offset), contentLength, length);
      return false;
    }
    std::uint64_t current = 0;
    if (!pvt_file.Seek(0)) return pvt_fail(platform::GetLastError(), 130, signature);
    if (!pvt_file.Size(&current) || !pvt_cut(0, current)) return pvt_fail(platform::GetLastError(), 135, signature);
    pvt_offset = 0;
    return true;
  }
  std::uint64_t current = 0;
  if (!pvt_file.Size(&current)) return pvt_fail(platform::GetLastError(), 144, signature);
  const auto size = static_cast<std::int64_t>(current);
  const bool emptyRest = size == pvt_expectedSize && length == 0;
  if (length < 0 || size + length != pvt_expectedSize || (!emptyRest && !pvt_rangeMatches(size))) {
    pvt_invalidLength(static_cast<double>(current), contentLength, size + std::max<std::int64_t>(length, 0));
    return false;
  }
  return true;
}

bool http_request_file_helper::onReceiveData(const char* data, std::size_t size) {
  // The body of an answer that only confirms a whole file is not file data.
  if (!data || size == 0 || pvt_complete) return true;
  // A body may make the file whole, never longer: the rest of one that goes on
  // past the expected size (a reply without length that does not end) is refused.
  const std::int64_t room = pvt_expectedSize - pvt_offset - pvt_info.received;
  const std::int64_t reached = pvt_offset + pvt_info.received + static_cast<std::int64_t>(size);
  const bool fits = static_cast<std::int64_t>(size) <= room;
  const std::size_t taken = fits ? size : static_cast<std::size_t>(room > 0 ? room : 0);
  if (taken != 0 && !pvt_file.WriteAll(data, taken))
    return pvt_fail(platform::GetLastError(), 172, String(__PRETTY_FUNCTION__));
  pvt_info.received += static_cast<std::int64_t>(taken);
  if (fits) return true;
  double contentLength = -1;
  getContentLength(contentLength);
  pvt_invalidLength(static_cast<double>(pvt_offset), contentLength, reached);
  return false;
}

void http_request_file_helper::onComplete(bool success) {
  pvt_info.end_time = qx::platform::GetTickSeconds();
  pvt_info.total = pvt_expectedSize;
  // A transfer that ended cleanly must have made the file whole: a body that
  // came without a length, or with a wrong one, is caught here.
  std::uint64_t size = 0;
  if (success && !hasError() && pvt_file && pvt_file.Size(&size) &&
      static_cast<std::int64_t>(size) != pvt_expectedSize) {
    double contentLength = -1;
    getContentLength(contentLength);
    pvt_invalidLength(static_cast<double>(pvt_offset), contentLength, static_cast<std::int64_t>(size));
  }
  pvt_file.Close();
}

bool http_request_file_helper::isAcceptedResponse(std::int32_t code) {
  return (code == 416 && pvt_complete) || http_request_helper::isAcceptedResponse(code);
}

std::int64_t http_request_file_helper::getFileSize() {
  std::lock_guard guard(*this);
  std::uint64_t size = 0;
  if (!pvt_file || !pvt_file.Size(&size)) return 0;
  return static_cast<std::int64_t>(size);
}

std::optional<std::int64_t> http_request_file_helper::getRefusedSize() {
  std::lock_guard guard(*this);
  return pvt_refusedSize;
}

void http_request_file_helper::getTransferInfo(ResponseInfo& info) {
  std::lock_guard guard(*this);
  info = pvt_info;
}

void http_request_file_helper::close() {
  std::lock_guard guard(*this);
  pvt_expectedSize = 0;
  pvt_file.Close();
  pvt_info.clear();
}

}  // namespace qx::http
