#pragma once
// A request helper that downloads into a file and resumes a file already
// partly on disk with a Range request, so that the file ends with exactly the
// expected size.
#include <cstdint>
#include <optional>
#include <string>

#include "Base/qxString.h"
#include "Http/qxHttpRequestHelper.h"
#include "Http/qxResponseInfo.h"
#include "Platform/File.h"

namespace qx::http {

class http_request_file_helper : public http_request_helper {
 public:
  explicit http_request_file_helper(const transfer_limits& limits = {}) : http_request_helper(limits) {}
  ~http_request_file_helper() override;

  // Opens (or creates) the file, keeps what it holds up to the expected size and
  // asks for the rest. False while a transfer runs, or with the error stored
  // when the file cannot be prepared. speedLimit is in bytes per second, 0 for none.
  bool Start(const std::string& url, const String& path, std::int64_t expectedSize, std::uint32_t speedLimit);
  // The open file's size, for progress; 0 when none is open.
  std::int64_t getFileSize();
  // When the reply was refused because it would not make the file exactly whole: the
  // size it would have given the file (where its bytes begin plus the length it
  // announced, or the bytes that came). None for any other end.
  std::optional<std::int64_t> getRefusedSize();
  void getTransferInfo(ResponseInfo& info);
  void close();

 protected:
  bool onReceiveInfo() override;
  bool onReceiveData(const char* data, std::size_t size) override;
  void onComplete(bool success) override;
  bool isAcceptedResponse(std::int32_t code) override;

 private:
  bool pvt_fail(std::uint32_t code, std::int32_t line, const wchar_t* signature);
  void pvt_invalidLength(double current, double contentLength, std::int64_t refusedSize);
  bool pvt_rangeMatches(std::int64_t offset);
  bool pvt_cut(std::uint64_t size, std::uint64_t current);

  platform::File pvt_file;
  std::int64_t pvt_expectedSize = 0;
  ResponseInfo pvt_info;
  std::int64_t pvt_offset = 0;      // where the asked range begins
  bool pvt_complete = false;        // the file was whole before the transfer
  std::optional<std::int64_t> pvt_refusedSize;
};

}  // namespace qx::http
