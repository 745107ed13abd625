#pragma once
// A library module loaded at run time, unloaded when the object goes.
#include <cstddef>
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
  // Loads the module from bytes already in memory (as Load does a file): the
  // bytes are copied into a sealed anonymous file first, so what is loaded is
  // exactly what the caller checked, whatever happens to the file it came from.
  // The name only labels the copy.
  static DynamicLibrary LoadImage(const void* data, std::size_t size, const std::wstring& name);

  bool IsLoaded() const { return pvt_handle != nullptr; }
  // The address of an exported entry; null when the module lacks it.
  void* Symbol(const char* name) const;
  const std::wstring& ErrorText() const { return pvt_error; }
  void Free();

 private:
  void* pvt_handle = nullptr;
  std::wstring pvt_error;
};

// The handle of the program's own module (what a library gets as the program's
// instance handle); never freed.
void* ProgramModuleHandle();

// The folder, ending with the separator, of the loaded module (program or
// library) whose code or data holds the address; empty when none does.
std::wstring ModuleFolderOf(const void* address);

}  // namespace qx::platform
