#pragma once
// One statistics event on its way to the statistics service: the path and query
// that a messenger appends to its base URL and requests with GET. Create starts
// the message, with the settings its builders tell of; each builder appends one
// parameter and returns the message, so calls chain. Every value is escaped before
// it joins the query.
#include <cstdint>
#include <string>

#include "Base/qxString.h"

class StatisticsRecords;
class StatisticsSettings;

class StatisticsMessage {
 public:
  enum KIND : std::int32_t {
    KIND_EVENTS = 0,    // the events endpoint (its base URL comes with the update answer)
    KIND_LAUNCHER = 1,  // the launcher endpoint (the stats_service_url setting)
    KIND_EMPTY = 2,     // never sent
  };

  StatisticsMessage() = default;

  // Kind 0: "nginx_stats?installation_id=ID&event=EVENT"; kind 1:
  // "launcher/EVENT?installation_id=ID&event_date=DATE&application_id=altv&session_id=SID";
  // any other kind gives an empty message of kind 2. The ids are the records' (the
  // report's installation id, the session id), and so is what the builders read of
  // the update; the builders that tell of the settings read the given ones. Both
  // must outlive the building; without settings the builders read
  // StatisticsSettings::Nothing().
  static StatisticsMessage Create(std::int32_t kind, const std::string& event, StatisticsRecords& records);
  static StatisticsMessage Create(std::int32_t kind, const std::string& event, StatisticsRecords& records,
                                  const StatisticsSettings& settings);

  const std::string& GetQuery() const { return pvt_query; }
  std::int32_t GetKind() const { return pvt_kind; }
  void CopyFrom(const StatisticsMessage& other) { *this = other; }

  // Appends a key (with its "&" and "=") and a value that is already escaped.
  StatisticsMessage& AppendEscaped(const std::string& key, const std::string& escapedValue);

  // Builders: each appends one or more parameters, reading the message's settings
  // (the chain's current part among them) and the statistics records.
  StatisticsMessage& AddTransactionId(const std::string& id);
  StatisticsMessage& AddParameterName(const std::string& name);
  StatisticsMessage& AddChainId();
  StatisticsMessage& AddPartId();
  StatisticsMessage& AddGameLanguage();
  StatisticsMessage& AddAppTypeId();      // the current part's own app type, else the one to save
  StatisticsMessage& AddPartAppTypeId();  // the app type to save
  StatisticsMessage& AddWindowsScaling();
  StatisticsMessage& AddAutoUpdateCheck();
  StatisticsMessage& AddAutoUpdateStartInstallation();
  StatisticsMessage& AddAutoUpdates();
  StatisticsMessage& AddEnableUpdateSeeding();
  StatisticsMessage& AddSpeedLimit();
  StatisticsMessage& AddIsThisFirstGame();
  StatisticsMessage& AddProcessName(std::int32_t processType);
  StatisticsMessage& AddTypeLaunch();
  StatisticsMessage& AddAmountOfData();
  StatisticsMessage& AddInstallTime();
  StatisticsMessage& AddInstallInterrupted();
  StatisticsMessage& AddUnpackTime();
  StatisticsMessage& AddUnpackInterrupted();
  StatisticsMessage& AddDownloadAmountOfData();
  StatisticsMessage& AddDownloadInterrupted();
  StatisticsMessage& AddTorrentHashFail();
  StatisticsMessage& AddCdnStats();
  StatisticsMessage& AddInstalledVersion(const qx::String& part);
  StatisticsMessage& AddVersionFrom(const qx::String& part, const std::string& value);
  StatisticsMessage& AddVersionTo(const qx::String& part, const std::string& value);
  StatisticsMessage& AddPartVersions();
  StatisticsMessage& AddDownloadVersions();
  StatisticsMessage& AddAllPartVersions();

  // "&PART_versionSUFFIX=VALUE"; nothing for an empty part name, "unknown" for an
  // empty value whatever the kind.
  StatisticsMessage& AddVersion(const qx::String& part, const std::string& value, const char* suffix);

 private:
  StatisticsMessage(std::int32_t kind, std::string query) : pvt_query(std::move(query)), pvt_kind(kind) {}

  StatisticsMessage& pvt_addPhaseTime(bool install, const char* key);
  StatisticsMessage& pvt_addInterrupted(bool install);
  const StatisticsSettings& pvt_Settings() const;
  std::string pvt_CurrentPart() const;
  StatisticsRecords& pvt_Records() const { return *pvt_records; }

  std::string pvt_query;
  std::int32_t pvt_kind = KIND_EMPTY;
  const StatisticsSettings* pvt_settings = nullptr;
  StatisticsRecords* pvt_records = nullptr;
};

namespace stats {

// Letters, digits and "-_!.~*()" stay; every other byte becomes "%" and two
// lower-case hexadecimal digits.
std::string EscapeQueryValue(const std::string& text);

// Appends key and the escaped value. An empty value appends nothing at all for
// kind 0 and "unknown" for any other kind.
StatisticsMessage& AppendParam(StatisticsMessage& message, const std::string& key, const std::string& value,
                               std::int32_t kind);
StatisticsMessage& AppendBoolParam(StatisticsMessage& message, const std::string& key, bool value);
StatisticsMessage& AppendInt64Param(StatisticsMessage& message, const std::string& key, std::int64_t value);
StatisticsMessage& AppendIntParam(StatisticsMessage& message, const std::string& key, std::int32_t value);
// Six significant digits, as a standard stream writes a double.
StatisticsMessage& AppendDoubleParam(StatisticsMessage& message, const std::string& key, double value);

// 1 "download", 2 "unpack", 3 "install", anything else "other".
std::string ProcessTypeName(std::int32_t processType);

}  // namespace stats
