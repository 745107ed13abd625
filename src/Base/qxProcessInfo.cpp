/*
 * Finds out who runs the process and from which folder, and remembers each answer. The getters
 * share pvt_Get, which runs a query on first demand under the lock and keeps its text, even after
 * a failure. The query functions hold no cache, so calling them directly asks the system again.
 */
#include "Base/qxProcessInfo.h"

#include "Base/qxLog.h"
#include "Base/qxTextHelpers.h"
#include "Platform/Errors.h"
#include "Platform/Process.h"
#include "Platform/System.h"
#include "Platform/Text.h"

namespace qx::utils {
namespace {

HRESULT LastErrorResult() {
  const HRESULT result = HResultFromWin32(platform::GetLastError());
  // E_FAIL steps in when the last error does not convert to a failure, as with 0, so a failed
  // query cannot look like a success.
  return Failed(result) ? result : E_FAIL;
}

HRESULT LowerCasedUser(String& user, const std::wstring& name) {
  // The last error is read at once, before another call can replace it.
  if (name.empty()) return LastErrorResult();
  user = name;
  user.MakeLower();
  return S_OK;
}

}  // namespace

ProcessInfo* ProcessInfo::Instance() {
  // Built once, safely also when threads race to it.
  static ProcessInfo info(Queries{&QueryProcessUser, &QuerySessionUser, static_cast<Query>(&QueryLocationUid)});
  return &info;
}

String ProcessInfo::pvt_Get(std::optional<String>& value, Query query, const wchar_t* name) {
  // The lock is held during the query, so racing threads wait and the query runs once. A query
  // must not call a getter of the same instance: the mutex is not recursive.
  std::lock_guard guard(pvt_lock);
  if (!value) {
    String text;
    const HRESULT result = query(text);
    if (Failed(result)) ReportRetrieveFailure(name, result);
    value = text;
  }
  return *value;
}

String ProcessInfo::GetProcessUser() { return pvt_Get(pvt_processUser, pvt_queries.processUser, L"process user"); }

String ProcessInfo::GetSessionUser() { return pvt_Get(pvt_sessionUser, pvt_queries.sessionUser, L"session user"); }

String ProcessInfo::GetLocationUid() {
  return pvt_Get(pvt_locationUid, pvt_queries.locationUid, L"process location uid");
}

HRESULT QueryProcessUser(String& user) {
  user.clear();
  return LowerCasedUser(user, platform::GetProcessUserName());
}

HRESULT QuerySessionUser(String& user) {
  user.clear();
  return LowerCasedUser(user, platform::GetSessionUserName());
}

HRESULT QueryLocationUid(String& uid, std::uint32_t processId) {
  uid.clear();
  const String program = processId == 0 ? String(platform::GetExecutablePath())
                                        : String(platform::GetProcessExecutable(processId));
  if (program.empty()) return LastErrorResult();
  // A program at "/games/qx/launcher" gives the folder "/games/qx"; a path without a separator is
  // hashed whole.
  const std::size_t slash = program.find_last_of(L"\\/");
  uid = MakeLocationUid(slash == std::wstring::npos ? program : String(program.substr(0, slash)));
  return S_OK;
}

HRESULT QueryLocationUid(String& uid) { return QueryLocationUid(uid, 0); }

String MakeLocationUid(const String& folder) {
  String lower = folder;
  lower.MakeLower();
  // Hashing fixed UTF-16LE bytes keeps the uid independent of the platform's wchar_t size.
  const std::string bytes = platform::ToUtf16LeBytes(lower);
  return String(Sha1Hex(bytes.data(), bytes.size()).c_str());
}

void ReportRetrieveFailure(const wchar_t* name, HRESULT result) {
  const String prefix = String::Format(L"Failed to retrieve %s;", name);
  Log(LOG_WARNING, FormatErrorText(prefix, static_cast<std::uint32_t>(result)));
}

}  // namespace qx::utils
