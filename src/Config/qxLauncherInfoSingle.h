#pragma once
// The process's one preferences object, reached only through GetLocked: the
// handle holds a process-wide recursive lock for as long as it lives, so a
// holder may call code that takes its own handle. The cross-process file lock is
// taken after this one.
#include <boost/noncopyable.hpp>
#include <boost/property_tree/ptree.hpp>
#include <mutex>
#include <utility>

#include "Base/qxLocked.h"
#include "Config/qxLauncherInfo.h"
#include "Config/qxPreferencesRef.h"

namespace qx::utils {

class LauncherInfoSingle : public LauncherInfo, private boost::noncopyable {
 public:
  using Handle = Locked<LauncherInfoSingle, std::recursive_mutex>;

  // Builds the instance (reading the launch counter from the registry) and the
  // lock on the first call; make that call on one thread before others start.
  static Handle GetLocked();
  // The same object and lock, for code that is given the preferences it works on.
  static PreferencesRef Ref();

  // Parses the file's text into the last-written tree; 0 (tree unchanged) on failure.
  std::int32_t LoadWrittenTree(const String& text);
  const boost::property_tree::wptree& GetWrittenTree() const { return pvt_writtenTree; }
  // Forgets the last-written tree, so that the next save writes (for tests).
  void ForgetWrittenTree() { pvt_writtenTree.clear(); }
  // Puts back a tree GetWrittenTree gave (for tests that restore the preferences they changed).
  void RestoreWrittenTree(boost::property_tree::wptree tree) { pvt_writtenTree = std::move(tree); }

  // Writes only when the tree differs from the last one read or written.
  void Write(const String& path, const boost::property_tree::wptree& tree) override;

 private:
  LauncherInfoSingle();

  static LauncherInfoSingle& pvt_Instance();
  static std::recursive_mutex& pvt_Lock();

  boost::property_tree::wptree pvt_writtenTree;
};

// The launch counter's registry key and value.
inline constexpr const wchar_t* kLaunchCountKey = L"Software\\QuorvexNet\\altv\\Launcher\\";
inline constexpr const wchar_t* kLaunchCountValue = L"launch_count";

// Lets the text lookups (the current language) read the preferences. Runs before main.
void InstallPreferencesSources();

// The launch counter as the registry holds it, at most 10000; 1 when it cannot be read.
std::int32_t ReadLaunchCount();
// Writes the counter to the registry; a failure is ignored. A value this process
// already read there or wrote is not written again.
void StoreLaunchCount(std::int32_t count);

}  // namespace qx::utils
