/*
 * Writes the path and query of one statistics event. Create puts in the endpoint and the ids and
 * keeps pointers to the records and settings; the builders then pass their values through
 * stats::AppendParam, which settles what an empty value becomes, escapes the others and calls
 * AppendEscaped. Parameters therefore stand in the query in the order of the calls. The typed
 * Append functions turn their value into text first and take the same path.
 */
#include "Stats/StatisticsMessage.h"

#include <cstdio>
#include <locale>
#include <sstream>

#include "Stats/StatisticsIdentifiers.h"
#include "Stats/StatisticsRecords.h"
#include "Stats/StatisticsSettings.h"

namespace {

// The product's short code, sent as the application id.
constexpr const wchar_t* kApplicationId = L"altv";

}  // namespace

StatisticsMessage StatisticsMessage::Create(std::int32_t kind, const std::string& event,
                                            StatisticsRecords& records) {
  using stats::EscapeQueryValue;
  const std::string installationId = EscapeQueryValue(records.InstallationId());
  StatisticsMessage message;
  switch (kind) {
    case KIND_EVENTS:
      message = {kind, "nginx_stats?installation_id=" + installationId + "&event=" + EscapeQueryValue(event)};
      break;
    case KIND_LAUNCHER:
      // The event is part of the path here, so a slash in it is escaped to "%2f" and cannot start
      // a new path segment. The formatted time needs escaping too: " +0100" becomes "%20%2b0100".
      message = {kind, "launcher/" + EscapeQueryValue(event) + "?installation_id=" + installationId +
                           "&event_date=" + EscapeQueryValue(stats::FormatEventTime()) +
                           "&application_id=" + EscapeQueryValue(qx::String(kApplicationId).ToUtf8()) +
                           "&session_id=" + EscapeQueryValue(records.SessionId())};
      break;
    default:
      break;
  }
  // Set after the switch, because the assignments there replace the whole message and would clear
  // the pointer. A message of kind 2 gets it as well, so the builders can still be called on it.
  message.pvt_records = &records;
  return message;
}

StatisticsMessage StatisticsMessage::Create(std::int32_t kind, const std::string& event, StatisticsRecords& records,
                                            const StatisticsSettings& settings) {
  StatisticsMessage message = Create(kind, event, records);
  message.pvt_settings = &settings;
  return message;
}

const StatisticsSettings& StatisticsMessage::pvt_Settings() const {
  // Stands in for absent settings so that the builders need no null check. pvt_Records has no such
  // fallback: builders that read the records need a message from Create.
  return pvt_settings != nullptr ? *pvt_settings : StatisticsSettings::Nothing();
}

std::string StatisticsMessage::pvt_CurrentPart() const { return CurrentPartName(pvt_Settings()); }

StatisticsMessage& StatisticsMessage::AppendEscaped(const std::string& key, const std::string& escapedValue) {
  pvt_query += key;
  pvt_query += escapedValue;
  return *this;
}

StatisticsMessage& StatisticsMessage::AddTransactionId(const std::string& id) {
  return stats::AppendParam(*this, "&transaction_id=", id, pvt_kind);
}

StatisticsMessage& StatisticsMessage::AddParameterName(const std::string& name) {
  return stats::AppendParam(*this, "&parameter_name=", name, pvt_kind);
}

StatisticsMessage& StatisticsMessage::AddProcessName(std::int32_t processType) {
  return stats::AppendParam(*this, "&process_name=", stats::ProcessTypeName(processType), pvt_kind);
}

StatisticsMessage& StatisticsMessage::AddVersion(const qx::String& part, const std::string& value, const char* suffix) {
  if (part.empty()) return *this;
  // The part name is part of the key, so it is escaped like a value.
  const std::string key = "&" + stats::EscapeQueryValue(part.ToUtf8()) + "_version" + suffix + "=";
  // "unknown" is put in here because AppendParam would drop an empty value for kind 0. Part
  // "game", suffix "_from" and value "1.2" give "&game_version_from=1.2".
  return stats::AppendParam(*this, key, value.empty() ? "unknown" : value, pvt_kind);
}

StatisticsMessage& StatisticsMessage::AddVersionFrom(const qx::String& part, const std::string& value) {
  return AddVersion(part, value, "_from");
}

StatisticsMessage& StatisticsMessage::AddVersionTo(const qx::String& part, const std::string& value) {
  return AddVersion(part, value, "_to");
}

namespace stats {

std::string EscapeQueryValue(const std::string& text) {
  static constexpr char kKept[] = "-_!.~*()";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that a byte from 0x80 up prints as two digits and not as a sign-extended
    // number: 0xC3 becomes "%c3".
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
    if (alnum || (byte != 0 && std::char_traits<char>::find(kKept, sizeof kKept - 1, c))) {
      escaped += c;
    } else {
      // Room for the percent sign, two digits and the terminating null.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", byte);
      escaped += hex;
    }
  }
  return escaped;
}

StatisticsMessage& AppendParam(StatisticsMessage& message, const std::string& key, const std::string& value,
                               std::int32_t kind) {
  if (value.empty()) {
    if (kind == StatisticsMessage::KIND_EVENTS) return message;
    return message.AppendEscaped(key, "unknown");
  }
  return message.AppendEscaped(key, EscapeQueryValue(value));
}

StatisticsMessage& AppendBoolParam(StatisticsMessage& message, const std::string& key, bool value) {
  // The text is not empty for either value, so false is sent as "0" for kind 0 too and not left
  // out.
  return AppendParam(message, key, value ? "1" : "0", message.GetKind());
}

StatisticsMessage& AppendInt64Param(StatisticsMessage& message, const std::string& key, std::int64_t value) {
  return AppendParam(message, key, std::to_string(value), message.GetKind());
}

StatisticsMessage& AppendIntParam(StatisticsMessage& message, const std::string& key, std::int32_t value) {
  return AppendParam(message, key, std::to_string(value), message.GetKind());
}

StatisticsMessage& AppendDoubleParam(StatisticsMessage& message, const std::string& key, double value) {
  std::ostringstream text;
  // Keeps the decimal separator a point whatever the global locale is. 1234567.0 is written as
  // "1.23457e+06", and its plus sign is escaped afterwards.
  text.imbue(std::locale::classic());
  text << value;
  return AppendParam(message, key, text.str(), message.GetKind());
}

std::string ProcessTypeName(std::int32_t processType) {
  switch (processType) {
    case 1: return "download";
    case 2: return "unpack";
    case 3: return "install";
    default: return "other";
  }
}

}  // namespace stats
