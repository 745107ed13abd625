/*
 * Shortens a long value for a log line: 100 characters become the first 64 followed by "... (100
 * characters)".
 */
#include "Config/qxValueBounds.h"

namespace qx::utils {
namespace {

constexpr std::size_t kQuotedLength = 64;

}  // namespace

String QuotedValue(const String& value) {
  if (value.size() <= kQuotedLength) return value;
  return String::Format(L"%s... (%d characters)", String(value.substr(0, kQuotedLength)), value.size());
}

}  // namespace qx::utils
