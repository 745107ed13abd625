#pragma once
// Some choices of GTK and WebKitGTK exist only as environment variables, read
// once when the library starts. The window system sets them for the launcher's
// page before GTK starts, each only where the player has not set it; the
// programs the launcher starts (the game, its own restart) get the environment
// without the variables the launcher set for itself.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx::platform {

struct EnvironmentSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvironmentSetting&) const = default;
};

// The settings for the launcher's page, painted by the processor (see the .cpp);
// `deviceFolder` is where the GPU's render nodes are ("/dev/dri").
std::vector<EnvironmentSetting> PageEngineSettings(const std::string& deviceFolder);

// The first render node ("renderD128", ...) in `deviceFolder`, or "/dev/null"
// (no GPU device) where there is none.
std::string RenderNodeIn(const std::string& deviceFolder);

// The settings whose variable `isSet` does not find; a variable the player set,
// even to an empty text, stays as it is.
std::vector<EnvironmentSetting> MissingSettings(std::span<const EnvironmentSetting> settings,
                                                const std::function<bool(std::string_view)>& isSet);

// Sets the page's missing settings in this process and remembers their names.
// Call before GTK starts, while no other thread reads the environment.
void ApplyPageEngineEnvironment();

// The names of the variables ApplyPageEngineEnvironment set.
std::vector<std::string> EngineVariablesSet();

// "NAME=value" entries without those whose name is in `names`.
std::vector<std::string> WithoutVariables(const char* const* environment, std::span<const std::string> names);

// The environment for a program the launcher starts: this process's own,
// without the variables ApplyPageEngineEnvironment set. Holds its texts; Get()
// stays valid while the object lives.
class ChildEnvironment {
 public:
  ChildEnvironment();
  char* const* Get() const { return pvt_own ? pvt_pointers.data() : pvt_inherited; }
  // A copy of its entries, for a program made ready before it is started.
  std::vector<std::string> Entries() const;

 private:
  bool pvt_own = false;
  char* const* pvt_inherited = nullptr;
  std::vector<std::string> pvt_entries;
  std::vector<char*> pvt_pointers;
};

}  // namespace qx::platform
