#pragma once
// The settings of the preferences file, one row each, in the order the file holds
// them. A row is all a setting is: its member in LauncherSettings and its accessors
// in the preferences (LauncherInfo), its default, what the reader takes, when the
// writer writes it and where the reader comes to it. The reset to defaults, the
// reader (LauncherInfoReader) and the writer (LauncherInfoWriter) walk these rows;
// everyone else reads a setting through its getter, typed as here, under the
// preferences lock (a text comes as a copy, so nothing refers into them after it).
//
//   SETTING(type, key, default, accepts, written, read, getter, setter)
//     key      the element under "info", and the member of LauncherSettings
//     default  what SetDefaults gives it; Kept: SetDefaults leaves it as it is
//     accepts  what the reader takes: Any, OneOf(values...), Within(lower, upper),
//              or OffOrWithin(lower, upper) (0, or within the bounds); a value it
//              does not take is dropped without a word
//     written  Always; WhenTaken: only into a file that some load took it from (its
//              key then joins the read timing keys); WhenSet: only when it is not
//              empty, false or 0; When(check): when the check of the settings holds
//     read     At(place): where the reader comes to it, which keeps the order the
//              launcher has always read in; At(place, older key): the older key is
//              read when the file has no element of this one
//     getter, setter   the accessors of LauncherInfo
//   ELEMENT(Name, read): an element that the reader and the writer handle with
//     functions of their own (pvt_ReadName, pvt_WriteName): a list, a record, one
//     element per part
//   STEP(read, Name): what the reader does at that place besides taking an element
//     (pvt_Name): a log line, a value that follows from those taken before
//
// A new setting is one SETTING row here; the code that uses it calls its getter.
#include <array>
#include <cstddef>
#include <cstdint>

#include "Base/qxString.h"
#include "Config/qxWindowScaling.h"

// How update packages are fetched.
enum TRANSPORT_TYPE : std::int32_t {
  TRANSPORT_TORRENT = 1,
  TRANSPORT_HTTP = 2,
  TRANSPORT_COMBINED = 3,
};

// Whether the torrent session keeps seeding what it downloaded.
enum SEEDING_STATE : std::int32_t {
  SEEDING_OFF = 0,
  SEEDING_ON = 1,
};

// Whether the settings page offers the seeding choice.
enum DISPLAY_SEEDING_MODE : std::int32_t {
  DISPLAY_SEEDING_HIDDEN = 0,
  DISPLAY_SEEDING_SHOWN = 1,
};

// Whether the page offers the automatic-update choice.
enum DISPLAY_AUTO_UPDATE : std::int32_t {
  DISPLAY_AUTO_UPDATE_HIDDEN = 0,
  DISPLAY_AUTO_UPDATE_SHOWN = 1,
};

// Whether the page may offer the integrity recovery.
enum DISPLAY_RECOVERY : std::int32_t {
  DISPLAY_RECOVERY_HIDDEN = 0,
  DISPLAY_RECOVERY_SHOWN = 1,
};

// Whether window scaling is available.
enum DISPLAY_SCALING : std::int32_t {
  DISPLAY_SCALING_OFF = 0,
  DISPLAY_SCALING_ON = 1,
};

namespace qx::utils {

enum AUTO_UPDATE_TYPE : std::int32_t {
  AUTO_UPDATE_DEFAULT_DISABLED = 0,
  AUTO_UPDATE_DISABLED = 1,
  AUTO_UPDATE_INSTALL = 2,
  AUTO_UPDATE_CHECK = 3,
};

// The longest period a timing setting takes: a day, in seconds.
inline constexpr std::int32_t kLongestPeriod = 86400;

// clang-format off
#define QX_PREFERENCES_FILE(SETTING, ELEMENT, STEP)                                                                   \
  ELEMENT(Options, At(290))                                                                                           \
  SETTING(TRANSPORT_TYPE, launcher_transport, TRANSPORT_COMBINED,                                                     \
          OneOf(TRANSPORT_TORRENT, TRANSPORT_COMBINED, TRANSPORT_HTTP), Always, At(10),                              \
          GetLauncherTransport, SetLauncherTransport)                                                                 \
  SETTING(std::int32_t, max_concurrency, 8, Within(1, 8), Always, At(20), GetMaxConcurrency, SetMaxConcurrency)       \
  SETTING(DISPLAY_SEEDING_MODE, display_seeding_mode, DISPLAY_SEEDING_SHOWN,                                          \
          OneOf(DISPLAY_SEEDING_SHOWN, DISPLAY_SEEDING_HIDDEN), Always, At(30),                                       \
          GetDisplaySeedingMode, SetDisplaySeedingMode)                                                               \
  SETTING(SEEDING_STATE, seeding_mode, SEEDING_ON, OneOf(SEEDING_OFF, SEEDING_ON), Always, At(40),                    \
          GetSeedingMode, SetSeedingMode)                                                                             \
  SETTING(std::int32_t, torrent_ports_begin, 6881, Within(0, 65535), Always, At(50), GetTorrentPort, SetTorrentPort) \
  /* bytes per second; 0 is no limit */                                                                               \
  SETTING(std::uint32_t, downloading_speed_limit, Kept, OffOrWithin(1024, 999999 * 1024), Always, At(60),           \
          GetDownloadingSpeedLimit, SetDownloadingSpeedLimit)                                                         \
  STEP(At(61), LogTheSpeedLimit)                                                                                      \
  SETTING(std::int32_t, connections_limit, 200, Within(2, 500), Always, At(80),                                       \
          GetConnectionsLimit, SetConnectionsLimit)                                                                   \
  SETTING(DISPLAY_RECOVERY, display_recovery, DISPLAY_RECOVERY_HIDDEN,                                                \
          OneOf(DISPLAY_RECOVERY_HIDDEN, DISPLAY_RECOVERY_SHOWN), Always, At(250),                                    \
          GetDisplayRecovery, SetDisplayRecovery)                                                                     \
  SETTING(DISPLAY_SCALING, display_scaling, DISPLAY_SCALING_OFF, OneOf(DISPLAY_SCALING_OFF, DISPLAY_SCALING_ON),     \
          Always, At(260), GetDisplayScaling, SetDisplayScaling)                                                      \
  /* a text that is no step reads as 1 */                                                                             \
  SETTING(WINDOW_SCALING, window_scaling, WINDOW_SCALING_DEFAULT, Within(WINDOW_SCALING_DEFAULT, WINDOW_SCALING_200), \
          Always, At(70), GetWindowScaling, SetWindowScaling)                                                         \
  SETTING(DISPLAY_AUTO_UPDATE, display_auto_update, DISPLAY_AUTO_UPDATE_SHOWN,                                        \
          OneOf(DISPLAY_AUTO_UPDATE_SHOWN, DISPLAY_AUTO_UPDATE_HIDDEN), Always, At(100),                              \
          GetDisplayAutoUpdate, SetDisplayAutoUpdate)                                                                 \
  /* as stored: GetAutoUpdateType gives it normalised */                                                              \
  SETTING(AUTO_UPDATE_TYPE, auto_update, AUTO_UPDATE_DEFAULT_DISABLED,                                                \
          OneOf(AUTO_UPDATE_DEFAULT_DISABLED, AUTO_UPDATE_DISABLED, AUTO_UPDATE_INSTALL, AUTO_UPDATE_CHECK),          \
          Always, At(90), GetAutoUpdate, SetAutoUpdateType)                                                           \
  /* seconds */                                                                                                       \
  SETTING(std::int32_t, auto_update_install_period, 14400, Within(10, kLongestPeriod), WhenTaken, At(110),           \
          GetAutoUpdateInstallPeriod, SetAutoUpdateInstallPeriod)                                                     \
  SETTING(std::int32_t, auto_update_check_period, 14400, Within(10, kLongestPeriod), WhenTaken, At(120),             \
          GetAutoUpdateCheckPeriod, SetAutoUpdateCheckPeriod)                                                         \
  STEP(At(121), CheckPeriodFromInstallPeriod)                                                                         \
  SETTING(std::int32_t, auto_update_first_check_period, 450, Within(10, kLongestPeriod), WhenTaken, At(130),         \
          GetAutoUpdateFirstCheckPeriod, SetAutoUpdateFirstCheckPeriod)                                               \
  STEP(At(131), LogTheAutoUpdateSettings)                                                                             \
  ELEMENT(Delays, At(160))                                                                                            \
  SETTING(std::int32_t, auto_close_period, 7200, Within(0, kLongestPeriod), WhenTaken, At(140),                      \
          GetAutoClosePeriod, SetAutoClosePeriod)                                                                     \
  SETTING(std::int32_t, auto_close_period_bg, 1800, Within(0, kLongestPeriod), WhenTaken, At(150),                   \
          GetAutoClosePeriodBg, SetAutoClosePeriodBg)                                                                 \
  SETTING(String, game_title, Kept, Any, WhenSet, At(170), GetGameTitle, SetGameTitle)                                \
  /* the publisher's key updater modules must be signed with (base64 of the raw Ed25519 key); empty: none is */      \
  SETTING(String, updater_public_key, Kept, Any, WhenSet, At(180), GetUpdaterPublicKey, SetUpdaterPublicKey)         \
  ELEMENT(Versions, At(210))                                                                                          \
  ELEMENT(Chains, At(200))                                                                                            \
  /* the writer refreshes it from the game description first */                                                      \
  SETTING(String, selected_target, Kept, Any, Always, At(190), GetSelectedTarget, SetSelectedTarget)                  \
  ELEMENT(LaunchTypes, At(300))                                                                                       \
  SETTING(String, lang, L"unknown", Any, Always, At(220, L"content_lang"), GetLang, SetLang)                          \
  SETTING(String, install_mode, L"unknown", Any, When(IsInstallModeWritten), At(230), GetInstallMode, SetInstallMode) \
  SETTING(bool, install_mode_enabled, false, Any, WhenSet, At(240), GetInstallModeEnabled, SetInstallModeEnabled)    \
  STEP(At(241), InstallModeFromItsName)                                                                               \
  ELEMENT(Langs, At(280))                                                                                             \
  SETTING(String, stats_service_url, Kept, Any, Always, At(310), GetStatsServiceUrl, SetStatsServiceUrl)              \
  SETTING(String, customer_support_service_url, Kept, Any, Always, At(320),                                           \
          GetCustomerSupportServiceUrl, SetCustomerSupportServiceUrl)                                                 \
  ELEMENT(ServiceAddresses, At(270))
// clang-format on

// What an expansion of the rows passes over.
#define QX_PREFERENCES_SKIP(...)

#define QX_SETTING_MEMBER(type, key, ...) type key{};

// The values of the rows.
struct LauncherSettings {
  QX_PREFERENCES_FILE(QX_SETTING_MEMBER, QX_PREFERENCES_SKIP, QX_PREFERENCES_SKIP)
};

#undef QX_SETTING_MEMBER

// The words of the rows' columns.
namespace columns {

// default
struct KeptValue {};
inline constexpr KeptValue Kept{};

template <typename T, typename Default>
void ApplyDefault(T& value, const Default& given) {
  value = given;
}
template <typename T>
void ApplyDefault(T&, KeptValue) {}

// accepts; each is a check of a value of the row's type, compared as a whole number.
struct AnyValue {
  // The reader then checks nothing.
  static constexpr bool kChecks = false;
  template <typename T>
  constexpr bool operator()(const T&) const {
    return true;
  }
};
inline constexpr AnyValue Any{};

template <std::size_t N>
struct OneOfValues {
  static constexpr bool kChecks = true;
  std::array<std::int64_t, N> values;
  template <typename T>
  constexpr bool operator()(const T& value) const {
    for (const std::int64_t allowed : values) {
      if (allowed == static_cast<std::int64_t>(value)) return true;
    }
    return false;
  }
};
template <typename... Values>
constexpr OneOfValues<sizeof...(Values)> OneOf(Values... values) {
  return {{static_cast<std::int64_t>(values)...}};
}

struct WithinBounds {
  static constexpr bool kChecks = true;
  std::int64_t lower;
  std::int64_t upper;
  bool off = false;  // 0 is taken too
  template <typename T>
  constexpr bool operator()(const T& value) const {
    const auto number = static_cast<std::int64_t>(value);
    return (off && number == 0) || (lower <= number && number <= upper);
  }
};
constexpr WithinBounds Within(std::int64_t lower, std::int64_t upper) { return {lower, upper, false}; }
constexpr WithinBounds OffOrWithin(std::int64_t lower, std::int64_t upper) { return {lower, upper, true}; }

// written
struct WrittenWhen {
  enum Kind { ALWAYS, WHEN_TAKEN, WHEN_SET, WHEN } kind;
  bool (*check)(const LauncherSettings&) = nullptr;
};
inline constexpr WrittenWhen Always{WrittenWhen::ALWAYS};
inline constexpr WrittenWhen WhenTaken{WrittenWhen::WHEN_TAKEN};
inline constexpr WrittenWhen WhenSet{WrittenWhen::WHEN_SET};
constexpr WrittenWhen When(bool (*check)(const LauncherSettings&)) { return {WrittenWhen::WHEN, check}; }

// install_mode goes beside install_mode_enabled, and only when it is known.
inline bool IsInstallModeWritten(const LauncherSettings& settings) {
  return settings.install_mode_enabled && !settings.install_mode.empty() && settings.install_mode != L"unknown";
}

// read
struct ReadPlace {
  int place;
  const wchar_t* older = nullptr;
};
constexpr ReadPlace At(int place, const wchar_t* older = nullptr) { return {place, older}; }

}  // namespace columns

// What the reader takes of each setting, by its key: accepted::max_concurrency(value),
// accepted::torrent_ports_begin.upper.
namespace accepted {
using namespace columns;
#define QX_SETTING_ACCEPTS(type, key, def, accepts, ...) inline constexpr auto key = accepts;
QX_PREFERENCES_FILE(QX_SETTING_ACCEPTS, QX_PREFERENCES_SKIP, QX_PREFERENCES_SKIP)
#undef QX_SETTING_ACCEPTS
}  // namespace accepted

}  // namespace qx::utils
