/*
 * Maps registry-style calls onto the platform's store for keys below the current user. A
 * RegistryKey holds only a path, not an open handle: Open and Create fill it once the store
 * agrees, and the other calls pass it on. While the path is empty they answer ERROR_INVALID_HANDLE
 * without asking the store. Result turns the store's yes or no into an error number and has to run
 * right after the store call, because it reads the last error.
 */
#include "Base/qxRegistry.h"

#include "Platform/Errors.h"

namespace qx::utils {
namespace {

constexpr const wchar_t* kCurrentUser = L"HKEY_CURRENT_USER\\";

// The store's answer as an error number: 0, or the last error it set.
std::uint32_t Result(bool ok) {
  if (ok) return platform::ERROR_SUCCESS;
  const std::uint32_t error = platform::GetLastError();
  // A failure that set no last error must still not read as success.
  return error == platform::ERROR_SUCCESS ? platform::ERROR_GEN_FAILURE : error;
}

}  // namespace

std::uint32_t RegistryKey::Open(const String& subKey, RegistryKey& key) {
  const String path = kCurrentUser + subKey;
  const std::uint32_t error = Result(platform::RegistryStore().KeyExists(path));
  // On failure the key keeps the path it had before.
  if (error == platform::ERROR_SUCCESS) key.pvt_path = path;
  return error;
}

std::uint32_t RegistryKey::Create(const String& subKey, RegistryKey& key) {
  const String path = kCurrentUser + subKey;
  const std::uint32_t error = Result(platform::RegistryStore().CreateKey(path));
  if (error == platform::ERROR_SUCCESS) key.pvt_path = path;
  return error;
}

std::uint32_t RegistryKey::QueryValue(const String& name, platform::RegistryValue& value) const {
  if (pvt_path.empty()) return platform::ERROR_INVALID_HANDLE;
  return Result(platform::RegistryStore().GetValue(pvt_path, name, value));
}

std::uint32_t RegistryKey::QueryDword(const String& name, std::uint32_t& number) const {
  platform::RegistryValue value;
  const std::uint32_t error = QueryValue(name, value);
  if (error != platform::ERROR_SUCCESS) return error;
  // This limit also protects the loop below: a fifth byte would need a shift by 32, which a 32-bit
  // number does not allow.
  if (value.data.size() > 4) return platform::ERROR_MORE_DATA;
  number = 0;
  // The lowest byte comes first: bytes 0x34 0x12 give 0x1234, and an empty value gives 0.
  for (std::size_t i = 0; i < value.data.size(); ++i) number |= static_cast<std::uint32_t>(value.data[i]) << (8 * i);
  return platform::ERROR_SUCCESS;
}

std::uint32_t RegistryKey::QueryString(const String& name, String& text) const {
  platform::RegistryValue value;
  const std::uint32_t error = QueryValue(name, value);
  if (error != platform::ERROR_SUCCESS) return error;
  std::wstring content;
  // The conversion goes into a local, so the caller's text is unchanged when the type does not
  // fit.
  if (!value.ToString(content)) return platform::ERROR_INVALID_DATA;
  text = String(std::move(content));
  return platform::ERROR_SUCCESS;
}

// The const covers only the path held here; the stored value does change.
std::uint32_t RegistryKey::SetDword(const String& name, std::uint32_t number) const {
  if (pvt_path.empty()) return platform::ERROR_INVALID_HANDLE;
  return Result(platform::RegistryStore().SetValue(pvt_path, name, platform::RegistryValue::FromDword(number)));
}

std::uint32_t RegistryKey::SetString(const String& name, const String& text) const {
  if (pvt_path.empty()) return platform::ERROR_INVALID_HANDLE;
  return Result(platform::RegistryStore().SetValue(pvt_path, name, platform::RegistryValue::FromString(text)));
}

std::uint32_t RegistryKey::DeleteValue(const String& name) const {
  if (pvt_path.empty()) return platform::ERROR_INVALID_HANDLE;
  return Result(platform::RegistryStore().DeleteValue(pvt_path, name));
}

std::uint32_t RegistryKey::ListSubkeys(std::vector<String>& names) const {
  return pvt_List(&platform::RegistryStore::ListSubkeys, names);
}

std::uint32_t RegistryKey::ListValues(std::vector<String>& names) const {
  return pvt_List(&platform::RegistryStore::ListValues, names);
}

// The two listings differ only in the store method, which arrives as a member pointer.
std::uint32_t RegistryKey::pvt_List(ListOperation list, std::vector<String>& names) const {
  if (pvt_path.empty()) return platform::ERROR_INVALID_HANDLE;
  std::vector<std::wstring> found;
  const std::uint32_t error = Result((platform::RegistryStore().*list)(pvt_path, found));
  // The old names are replaced even when the store reports an error; only an empty path leaves
  // them untouched.
  names.assign(found.begin(), found.end());
  return error;
}

}  // namespace qx::utils
