#include "Config/qxLauncherInfoSingle.h"

#include <boost/property_tree/xml_parser.hpp>
#include <mutex>
#include <optional>
#include <string>
#include <sstream>

#include "Base/qxRegistry.h"
#include "Config/qxCurrentLanguage.h"
#include "Config/qxXmlDepth.h"

namespace qx::utils {
namespace {

constexpr std::uint32_t kLaunchCountLimit = 10000;

[[maybe_unused]] const bool kSourcesInstalled = (InstallPreferencesSources(), true);

}  // namespace

void InstallPreferencesSources() {
  SetCurrentLanguageSource([] { return LauncherInfoSingle::GetLocked()->GetLang(); });
}

LauncherInfoSingle& LauncherInfoSingle::pvt_Instance() {
  static LauncherInfoSingle instance;
  return instance;
}

std::recursive_mutex& LauncherInfoSingle::pvt_Lock() {
  static std::recursive_mutex lock;
  return lock;
}

LauncherInfoSingle::Handle LauncherInfoSingle::GetLocked() {
  LauncherInfoSingle& instance = pvt_Instance();
  return Handle(pvt_Lock(), instance);
}

PreferencesRef LauncherInfoSingle::Ref() {
  LauncherInfoSingle& instance = pvt_Instance();
  return PreferencesRef(instance, pvt_Lock());
}

namespace {

// The counter this process last found in or wrote to the registry store, so that
// a save that changes nothing does not touch the store (or take its lock).
struct KnownCount {
  std::mutex lock;
  std::string store;
  std::optional<std::uint32_t> value;
};

KnownCount& LastKnownCount() {
  static KnownCount known;
  return known;
}

void RememberCount(std::optional<std::uint32_t> value) {
  KnownCount& known = LastKnownCount();
  std::lock_guard guard(known.lock);
  known.store = platform::RegistryStore::DefaultPath();
  known.value = value;
}

}  // namespace

std::int32_t ReadLaunchCount() {
  // Opened, not created: a missing key reads like a missing value, and reading
  // never writes the store.
  RegistryKey key;
  platform::RegistryValue value;
  std::uint32_t count = 0;
  const bool read = RegistryKey::Open(kLaunchCountKey, key) == 0 && key.QueryDword(kLaunchCountValue, count) == 0;
  // Remembered only when it is what a save would write: a number of four bytes.
  const bool asWritten = read && key.QueryValue(kLaunchCountValue, value) == 0 &&
                         value.type == platform::kRegDword && value.data.size() == 4;
  RememberCount(asWritten ? std::optional<std::uint32_t>(count) : std::nullopt);
  return read ? static_cast<std::int32_t>(std::min(count, kLaunchCountLimit)) : 1;
}

void StoreLaunchCount(std::int32_t count) {
  const auto number = static_cast<std::uint32_t>(count);
  {
    KnownCount& known = LastKnownCount();
    std::lock_guard guard(known.lock);
    if (known.value == number && known.store == platform::RegistryStore::DefaultPath()) return;
  }
  RegistryKey key;
  if (RegistryKey::Create(kLaunchCountKey, key) == 0 && key.SetDword(kLaunchCountValue, number) == 0) {
    RememberCount(number);
  }
}

LauncherInfoSingle::LauncherInfoSingle() { SetLaunchCount(ReadLaunchCount()); }

std::int32_t LauncherInfoSingle::LoadWrittenTree(const String& text) {
  if (!IsXmlDepthAcceptable(text)) return 0;
  try {
    std::wistringstream stream(text);
    boost::property_tree::wptree tree;
    boost::property_tree::read_xml(stream, tree, boost::property_tree::xml_parser::trim_whitespace);
    pvt_writtenTree.swap(tree);
    return 1;
  } catch (...) {
    return 0;
  }
}

void LauncherInfoSingle::Write(const String& path, const boost::property_tree::wptree& tree) {
  // An unchanged tree costs no disk write and no cross-process lock.
  if (tree == pvt_writtenTree) return;
  LauncherInfo::Write(path, tree);
  pvt_writtenTree = tree;
}

}  // namespace qx::utils
