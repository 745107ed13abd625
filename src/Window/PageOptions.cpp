/*
 * Turns the text fields of a posted command into typed optionals, one by one, so a bad value does
 * not spoil the others. Numbers pass through ReadField, which checks digits and range and logs a
 * refusal; the language is put to the caller's test. The seeding and automatic-update readers give
 * a number for any text, so those two do not end up empty.
 */
#include "Window/PageOptions.h"

#include "Base/qxLog.h"
#include "Config/qxLauncherInfoValues.h"
#include "Window/PageVocabulary.h"
#include "Window/qxPostCmd.h"

namespace {

// A whole text of decimal digits (no sign, no blanks) within the range.
std::optional<std::int64_t> ReadNumber(const wchar_t* text, std::int64_t low, std::int64_t high) {
  // An empty text would skip the loop and come out as 0, which is a valid speed limit.
  if (text == nullptr || *text == L'\0') return std::nullopt;
  std::int64_t value = 0;
  for (const wchar_t* c = text; *c != L'\0'; ++c) {
    if (*c < L'0' || *c > L'9') return std::nullopt;
    value = value * 10 + (*c - L'0');
    // Tested after each digit, so a long text cannot overflow the sum. For a port, "65536" passes
    // as 6553 and is refused at the last digit.
    if (value > high) return std::nullopt;
  }
  if (value < low) return std::nullopt;
  return value;
}

void LogIgnored(const wchar_t* field, const wchar_t* text) {
  Log(LOG_WARNING, qx::String::Format(L"Options: the value \"%s\" of \"%s\" is not valid and is ignored",
                                      text ? text : L"", field));
}

// The caller's range must fit T, as the cast does not check it.
template <typename T>
std::optional<T> ReadField(const qx::http::PostCmd& command, const wchar_t* field, std::int64_t low,
                           std::int64_t high) {
  const wchar_t* text = command.GetValue(field);
  const std::optional<std::int64_t> value = ReadNumber(text, low, high);
  if (!value) {
    LogIgnored(field, text);
    return std::nullopt;
  }
  return static_cast<T>(*value);
}

}  // namespace

PageOptions PageOptions::Read(const qx::http::PostCmd& command,
                              const std::function<bool(const qx::String& code)>& isLanguage) {
  PageOptions options;
  options.downloadingSpeedLimit = ReadField<std::uint32_t>(command, L"downloading_speed_limit", 0, kMaxSpeedLimit);
  // A number within the range can still be refused here; it is then dropped like an unreadable
  // one.
  if (options.downloadingSpeedLimit && !qx::utils::IsValidSpeedLimit(*options.downloadingSpeedLimit)) {
    LogIgnored(L"downloading_speed_limit", command.GetValue(L"downloading_speed_limit"));
    options.downloadingSpeedLimit.reset();
  }
  options.windowScaling = ReadField<std::int32_t>(command, L"window_scaling_percent", 0, 5);
  options.torrentPort = ReadField<std::int32_t>(command, L"torrent_port", 1, 65535);
  options.seedingMode = IsEnableText(command.GetValue(L"seeding_mode"));
  options.autoUpdateType = AutoUpdateTypeFromText(command.GetValue(L"auto_update_type"));

  const wchar_t* lang = command.GetValue(L"lang");
  // Calling an empty std::function would throw, so without a test every language is refused.
  if (lang != nullptr && isLanguage && isLanguage(lang)) {
    options.lang = qx::String(lang);
  } else {
    LogIgnored(L"lang", lang);
  }
  const wchar_t* content = command.GetValue(L"content");
  // "undefined" is the text JavaScript makes of a value that is not set.
  if (content != nullptr && qx::String(content) != L"undefined") options.content = qx::String(content);
  return options;
}
