#pragma once
// The process's identity, each value computed once on first demand and then served
// from memory: the process user, the session user and the location uid (the id that
// launcher processes started from the same folder agree on). A failed query is logged
// once as a warning and leaves the empty text for the rest of the run.
#include <cstdint>
#include <mutex>
#include <optional>

#include "Base/qxHResult.h"
#include "Base/qxString.h"

namespace qx::utils {

class ProcessInfo {
 public:
  using Query = HRESULT (*)(String&);
  struct Queries {
    Query processUser;
    Query sessionUser;
    Query locationUid;
  };

  // The process-wide instance, which asks the system.
  static ProcessInfo* Instance();
  // An instance that asks the given queries (for tests).
  explicit ProcessInfo(const Queries& queries) : pvt_queries(queries) {}
  ProcessInfo(const ProcessInfo&) = delete;
  ProcessInfo& operator=(const ProcessInfo&) = delete;

  String GetProcessUser();
  String GetSessionUser();
  String GetLocationUid();

 private:
  String pvt_Get(std::optional<String>& value, Query query, const wchar_t* name);

  Queries pvt_queries;
  std::mutex pvt_lock;
  std::optional<String> pvt_sessionUser;
  std::optional<String> pvt_processUser;
  std::optional<String> pvt_locationUid;
};

// Each clears its text first and answers 0, or a negative result code on failure.
HRESULT QueryProcessUser(String& user);
HRESULT QuerySessionUser(String& user);
// The uid of the folder of this program, or of the given process's program.
HRESULT QueryLocationUid(String& uid, std::uint32_t processId);
HRESULT QueryLocationUid(String& uid);
// The uid of a folder: SHA-1 over its lower-cased text as UTF-16LE, printed from the
// digest words 0, 1, 3, 3, 4.
String MakeLocationUid(const String& folder);
// Logs "Failed to retrieve <name>;. Error(0x...): <system text>" as a warning.
void ReportRetrieveFailure(const wchar_t* name, HRESULT result);

}  // namespace qx::utils
