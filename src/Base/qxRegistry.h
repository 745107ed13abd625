#pragma once
// The current user's registry keys ("Software\QuorvexNet\..."), kept by the
// platform's registry store. Results are Windows error numbers, 0 for success,
// as the registry functions give them: 2 for a missing key or value.
#include <cstdint>
#include <vector>

#include "Base/qxString.h"
#include "Platform/RegistryStore.h"

namespace qx::utils {

class RegistryKey {
 public:
  // A key under HKEY_CURRENT_USER; Open fails for a missing key, Create makes it
  // (with the keys above it).
  static std::uint32_t Open(const String& subKey, RegistryKey& key);
  static std::uint32_t Create(const String& subKey, RegistryKey& key);

  RegistryKey() = default;
  const String& GetPath() const { return pvt_path; }

  // Any value; its type is the caller's business.
  std::uint32_t QueryValue(const String& name, platform::RegistryValue& value) const;
  // The value read into a four-byte buffer that starts at 0, whatever its type:
  // shorter values fill its first bytes, longer ones fail with ERROR_MORE_DATA.
  std::uint32_t QueryDword(const String& name, std::uint32_t& number) const;
  // A string value (ERROR_INVALID_DATA for another type).
  std::uint32_t QueryString(const String& name, String& text) const;
  std::uint32_t SetDword(const String& name, std::uint32_t number) const;
  std::uint32_t SetString(const String& name, const String& text) const;
  std::uint32_t DeleteValue(const String& name) const;
  std::uint32_t ListSubkeys(std::vector<String>& names) const;
  std::uint32_t ListValues(std::vector<String>& names) const;

 private:
  using ListOperation = bool (platform::RegistryStore::*)(const std::wstring&, std::vector<std::wstring>&) const;
  std::uint32_t pvt_List(ListOperation list, std::vector<String>& names) const;

  String pvt_path;  // the full path, beginning with HKEY_CURRENT_USER
};

}  // namespace qx::utils
