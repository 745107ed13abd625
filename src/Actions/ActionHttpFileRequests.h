#pragma once
// HTTP requests that write their response bodies into files. A file that already
// holds part of the body is resumed with a Range request, and a response whose
// size does not make up the requested size is refused.
#include <map>
#include <memory>
#include <mutex>

#include "Actions/ActionHttpRequests.h"
#include "Base/qxSync.h"
#include "Platform/File.h"

class ActionHttpFileRequests final : public ActionHttpRequests {
 public:
  struct FILE_INFO {
    std::uint32_t id = 0;
    qx::String path;
    qx::platform::File file;  // closed when no file is open
    std::uint64_t requestedSize = 0;  // the size of the complete file
    std::uint64_t offset = 0;         // the bytes that were in the file when the request was added
    std::uint64_t written = 0;        // the bytes the transfer has written since
  };

  explicit ActionHttpFileRequests(const qx::String& name);
  // Ends the transfers; a file that received nothing is removed, a partly
  // downloaded one stays for a later resume.
  ~ActionHttpFileRequests() override;

  // Prepares the file and the Range header and answers the request's id. A file
  // that cannot be opened is reported as file_create_error at once; the request
  // then fails at its first data.
  std::uint32_t AddFileRequest(const qx::String& path, std::uint64_t requestedSize, const qx::String& url,
                               qx::http::INET_VERB verb);
  // The resume offsets of every file request plus each byte written since.
  std::int64_t GetReceivedBytes() const { return pvt_received.Get(); }

 private:
  bool OnResponseInfo(REQUEST_INFO& info) override;
  bool OnReceiveData(REQUEST_INFO& info, const char* data, std::size_t size) override;
  void OnComplete(REQUEST_INFO& info) override;
  FILE_INFO* Find(std::uint32_t id) const;

  // Guards the map itself: the owner adds while a transfer looks its record up.
  mutable std::mutex pvt_lock;
  std::map<std::uint32_t, std::unique_ptr<FILE_INFO>> pvt_files;
  qx::utils::LockedCounter pvt_received;
};
