#include "Support/LogCapture.h"

#include "LogLineQueue.h"

namespace qx::test {

LogCapture::LogCapture() {
  LogLineQueueLock lock(LogLineQueue::Instance().Lock());
  LogLineQueue::Instance().Lines().clear();
}

LogCapture::~LogCapture() {
  LogLineQueueLock lock(LogLineQueue::Instance().Lock());
  LogLineQueue::Instance().Lines().clear();
}

std::vector<std::wstring> LogCapture::Lines() const {
  LogLineQueueLock lock(LogLineQueue::Instance().Lock());
  return std::vector<std::wstring>(LogLineQueue::Instance().Lines().begin(), LogLineQueue::Instance().Lines().end());
}

std::vector<std::wstring> LogCapture::Texts() const {
  std::vector<std::wstring> texts;
  for (std::wstring line : Lines()) {
    // "dd/mm/yyyy hh:mm:ss  <tag>\t<text>\r\n", where the information tag is a tab itself.
    constexpr std::size_t kTag = 21;
    std::size_t start = std::wstring::npos;
    if (line.compare(kTag, 2, L"\t\t") == 0) {
      start = kTag + 2;
    } else if ((start = line.find(L'\t', kTag)) != std::wstring::npos) {
      ++start;
    }
    if (start != std::wstring::npos) line = line.substr(start);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, L"\r\n") == 0) line.resize(line.size() - 2);
    texts.push_back(line);
  }
  return texts;
}

}  // namespace qx::test
