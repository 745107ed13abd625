#include "Config/qxCurrentLanguage.h"

#include <mutex>

namespace qx::utils {
namespace {

std::mutex& SourceLock() {
  static std::mutex lock;
  return lock;
}

std::function<String()>& Source() {
  static std::function<String()> source;
  return source;
}

}  // namespace

String GetCurrentLanguage() {
  std::function<String()> source;
  {
    std::lock_guard<std::mutex> lock(SourceLock());
    source = Source();
  }
  // Called outside the lock: the source takes the preferences lock itself.
  return source ? source() : String(L"en");
}

void SetCurrentLanguageSource(std::function<String()> source) {
  std::lock_guard<std::mutex> lock(SourceLock());
  Source() = std::move(source);
}

}  // namespace qx::utils
