// The localized texts (launcher_res.xml) and the lookups the windows make in them.
#include <cstddef>
#include <cstdint>

#include "Config/qxLocalizedResources.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx::fuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = qx::fuzz::WriteFile("launcher_res.xml", qx::fuzz::Bytes(data, size));
  // A local object, so the texts of one input do not reach the next and the shared instance keeps
  // the built-in ones.
  qx::utils::LocalizedResources texts;
  texts.LoadFromUrl(path.wstring().c_str());
  for (const qx::String& code : texts.GetLanguageCodes()) {
    texts.GetHtml(code.c_str(), L"en");
    texts.GetText(L"UPDATE_PROCESS", code.c_str(), L"en");
    texts.ContainsText(L"UPDATE_PROCESS", code.c_str(), L"en");
  }
  // These lookups use fixed codes, so they run even when the input yields no language and the loop
  // above does nothing.
  texts.GetText(L"UPDATE_PROCESS", L"de-at", L"en");
  texts.FindSubLanguage(L"en-us");
  return 0;
}
