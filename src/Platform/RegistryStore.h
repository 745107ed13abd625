#pragma once
// The registry of the launcher on Linux: one file of keys and values per user,
// in the text form of a registry export, with keys named by their Windows paths
// ("HKEY_CURRENT_USER\Software\..."). Key paths and value names compare without
// regard to letter case, as in the Windows registry. Every operation reads the
// file under a lock file beside it; a change is written to a temporary sibling,
// flushed and renamed over the file, so a crash leaves the old or the new store.
//
// Location: $QX_REGISTRY_FILE when set (tests), else "QuorvexNet/registry.reg" in the
// user's configuration folder (GetUserConfigFolder). A user without a known home folder
// has no store: reads find nothing, writes fail with ERROR_PATH_NOT_FOUND. The lock file
// is never followed when it is a link: the store is then refused.
//
// Failures return false with the thread's last error set (a Windows error number):
// ERROR_FILE_NOT_FOUND for a missing key or value.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::platform {

// Value types with their Windows numbers.
enum RegistryType : std::uint32_t {
  kRegNone = 0,
  kRegString = 1,
  kRegBinary = 3,
  kRegDword = 4,
};

struct RegistryValue {
  std::uint32_t type = kRegNone;
  // As the Windows registry hands them out: a string is UTF-16LE with its
  // terminating zero, a number four little-endian bytes.
  std::vector<std::uint8_t> data;

  static RegistryValue FromString(const std::wstring& text);
  static RegistryValue FromDword(std::uint32_t number);
  // The text of a string value (up to its first zero); false for other types.
  bool ToString(std::wstring& text) const;
};

class RegistryStore {
 public:
  // The store at the default location.
  RegistryStore();
  // The store in the given file (UTF-8 path).
  explicit RegistryStore(std::string path);

  static std::string DefaultPath();
  const std::string& Path() const { return pvt_path; }

  bool KeyExists(const std::wstring& key) const;
  // Creates the key and every missing key above it; an existing key is success.
  bool CreateKey(const std::wstring& key) const;
  // Removes the key with everything below it.
  bool DeleteKey(const std::wstring& key) const;
  bool GetValue(const std::wstring& key, const std::wstring& name, RegistryValue& value) const;
  // Creates the key when it is missing.
  bool SetValue(const std::wstring& key, const std::wstring& name, const RegistryValue& value) const;
  bool DeleteValue(const std::wstring& key, const std::wstring& name) const;
  // Names of the keys directly below the key, and of its values, in the order they were made.
  bool ListSubkeys(const std::wstring& key, std::vector<std::wstring>& names) const;
  bool ListValues(const std::wstring& key, std::vector<std::wstring>& names) const;
  // Removes the temporary copy that a writer killed in the middle of a write left
  // beside the file (a plain file only, never a link), under the store's lock so that
  // no live writer loses it. The path removed; empty when there was none.
  std::string RemoveStaleTemporary() const;

 private:
  std::string pvt_path;
};

}  // namespace qx::platform
