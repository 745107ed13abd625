#pragma once
// A library module loaded at run time, unloaded when the object goes.
#include <string>

namespace qx::platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the module with every symbol bound at once and kept to itself. A path
  // without a "/" is searched the system's way. On failure the object is not
  // loaded and ErrorText tells why.
  static DynamicLibrary Load(const std::wstring& path);

  bool IsLoaded() const { return pvt_handle != nullptr; }
  // The address of an exported entry; null when the module lacks it.
  void* Symbol(const char* name) const;
  const std::wstring& ErrorText() const { return pvt_error; }
  void Free();

 private:
  void* pvt_handle = nullptr;
  std::wstring pvt_error;
};

// The folder, ending with the separator, of the loaded module (program or
// library) whose code or data holds the address; empty when none does.
std::wstring ModuleFolderOf(const void* address);

}  // namespace qx::platform
