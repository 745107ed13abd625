/*
 * Supplies the identifiers and times used by the statistics: transaction ids, an installation id
 * kept in the registry, whether this is the maker's first game here, the application mode and
 * timestamps. Where no id can be had, the text "unknown" stands in for it, so callers must not
 * take an id for unique without looking. The mode source and the first-game answer are shared by
 * the whole process.
 */
#include "Stats/StatisticsIdentifiers.h"

#include <array>
#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include "Base/qxRegistry.h"
#include "Base/qxTextHelpers.h"
#include "Platform/Errors.h"

namespace stats {
namespace {

using Guid = std::array<std::uint8_t, 16>;

// Sixteen random bytes, or nothing when the generator throws, so callers need no handler of their
// own.
std::optional<Guid> NewGuid() {
  try {
    boost::uuids::random_generator generator;
    const boost::uuids::uuid id = generator();
    Guid bytes;
    std::copy(id.begin(), id.end(), bytes.begin());
    return bytes;
  } catch (...) {
    return std::nullopt;  // no entropy to be had
  }
}

constexpr const wchar_t* kMakerKey = L"Software\\QuorvexNet\\";
constexpr const wchar_t* kLauncherKey = L"Software\\QuorvexNet\\Launcher";
constexpr const wchar_t* kInstallationIdValue = L"installation_id";
constexpr std::size_t kInstallationIdLength = 40;
// The product's own key under the maker's key; compared case-sensitively.
constexpr const wchar_t* kOwnProductKey = L"altv";

std::string FormatDateTime(const boost::posix_time::ptime& time, char separator) {
  const boost::gregorian::date date = time.date();
  const boost::posix_time::time_duration clock = time.time_of_day();
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<int>(date.month()), static_cast<int>(date.day()), separator,
                static_cast<int>(clock.hours()), static_cast<int>(clock.minutes()),
                static_cast<int>(clock.seconds()));
  return text;
}

}  // namespace

std::string NewGuidString() {
  const std::optional<Guid> guid = NewGuid();
  if (!guid) return "unknown";
  std::string text;
  for (int word = 0; word < 4; ++word) {
    const std::uint8_t* b = guid->data() + word * 4;
    // Each group of four bytes is read lowest byte first: 01 02 03 04 becomes "04030201". The
    // result is 32 upper-case digits without dashes. The cast keeps the top byte from being
    // shifted into the sign bit of an int.
    const std::uint32_t value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", value);
    text += digits;
  }
  return text;
}

std::string LoadInstallationId() {
  using qx::utils::RegistryKey;
  RegistryKey key;
  // Creates the key only when it cannot be opened; with neither there is no place to keep an id.
  if (RegistryKey::Open(kLauncherKey, key) != qx::platform::ERROR_SUCCESS &&
      RegistryKey::Create(kLauncherKey, key) != qx::platform::ERROR_SUCCESS) {
    return "unknown";
  }
  qx::String stored;
  // Only the length is checked: 40 digits are a SHA-1's 20 bytes in hex. A value of another length
  // is replaced below.
  if (key.QueryString(kInstallationIdValue, stored) == qx::platform::ERROR_SUCCESS &&
      stored.size() == kInstallationIdLength) {
    return stored.ToUtf8();
  }
  const std::optional<Guid> guid = NewGuid();
  if (!guid) return "unknown";
  const std::string id = qx::utils::Sha1Hex(guid->data(), guid->size());
  // An id that was not stored would differ at the next start, so it is not given out.
  if (key.SetString(kInstallationIdValue, qx::String(id.c_str())) != qx::platform::ERROR_SUCCESS) return "unknown";
  return id;
}

// A registry that cannot be read counts as no other game, which makes IsFirstGame true.
bool IsOtherGameInstalled() {
  using qx::utils::RegistryKey;
  RegistryKey maker;
  if (RegistryKey::Open(kMakerKey, maker) != qx::platform::ERROR_SUCCESS) return false;
  std::vector<qx::String> products;
  if (maker.ListSubkeys(products) != qx::platform::ERROR_SUCCESS) return false;
  for (const qx::String& product : products) {
    if (product == kOwnProductKey) continue;
    RegistryKey launcher;
    // A product's key alone is not enough; it must have a Launcher subkey too.
    if (RegistryKey::Open(qx::String(kMakerKey) + product + L"\\Launcher\\", launcher) == qx::platform::ERROR_SUCCESS) {
      return true;
    }
  }
  return false;
}

bool IsFirstGame() {
  // Worked out at the first call and kept: a game installed later does not change the answer while
  // the process runs.
  static const bool first = !IsOtherGameInstalled();
  return first;
}

namespace {

struct ApplicationMode {
  std::mutex lock;
  std::function<std::int32_t()> source;
};

ApplicationMode& Mode() {
  // Built at first use, so a source can be set even while other static objects are being
  // constructed.
  static ApplicationMode mode;
  return mode;
}

}  // namespace

void SetApplicationModeSource(std::function<std::int32_t()> source) {
  ApplicationMode& mode = Mode();
  std::lock_guard guard(mode.lock);
  mode.source = std::move(source);
}

bool IsAutoUpdateMode() {
  std::function<std::int32_t()> source;
  {
    ApplicationMode& mode = Mode();
    std::lock_guard guard(mode.lock);
    // Copied under the lock and called outside it, so the source may take its time or set a new
    // source without a deadlock.
    source = mode.source;
  }
  // Without a source the mode is 0 and the answer false.
  const std::int32_t current = source ? source() : 0;
  return current == 2 || current == 3;
}

std::string GetEventDateUtc() {
  try {
    return FormatDateTime(boost::posix_time::second_clock::universal_time(), 'T');
  } catch (...) {
    return {};
  }
}

std::string FormatEventTime(const boost::posix_time::ptime& local, const boost::posix_time::ptime& utc) {
  const std::int64_t seconds = (local - utc).total_seconds();
  // Rounds to the nearest minute on either side of zero: 19,799 seconds give 19,829 / 60 = 330,
  // printed as +0530; -12,600 give -210, printed as -0330. The sign is taken off first, so that
  // hours and minutes are divided from a positive number.
  const std::int64_t minutes = (seconds >= 0 ? seconds + 30 : seconds - 30) / 60;
  const std::int64_t magnitude = minutes < 0 ? -minutes : minutes;
  char offset[16];
  std::snprintf(offset, sizeof offset, " %c%02d%02d", minutes < 0 ? '-' : '+', static_cast<int>(magnitude / 60),
                static_cast<int>(magnitude % 60));
  return FormatDateTime(local, ' ') + offset;
}

std::string FormatEventTime() {
  // Both forms from one reading of the clock, so the offset is exact.
  const boost::posix_time::ptime utc = boost::posix_time::from_time_t(std::time(nullptr));
  boost::posix_time::ptime local = utc;
  try {
    local = boost::date_time::c_local_adjustor<boost::posix_time::ptime>::utc_to_local(utc);
  } catch (...) {
    // No local time to be had: the UTC time with a zero offset says the truth.
  }
  return FormatEventTime(local, utc);
}

}  // namespace stats
