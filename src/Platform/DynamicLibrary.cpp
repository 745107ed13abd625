#include "Platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

#include "Platform/Text.h"

namespace qx::platform {

DynamicLibrary::~DynamicLibrary() { Free(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : pvt_handle(std::exchange(other.pvt_handle, nullptr)), pvt_error(std::move(other.pvt_error)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Free();
    pvt_handle = std::exchange(other.pvt_handle, nullptr);
    pvt_error = std::move(other.pvt_error);
  }
  return *this;
}

DynamicLibrary DynamicLibrary::Load(const std::wstring& path) {
  DynamicLibrary library;
  library.pvt_handle = ::dlopen(ToSystemBytes(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library.pvt_handle) {
    const char* error = ::dlerror();
    library.pvt_error = FromUtf8(error ? error : "cannot load");
  }
  return library;
}

void* DynamicLibrary::Symbol(const char* name) const {
  return pvt_handle ? ::dlsym(pvt_handle, name) : nullptr;
}

void DynamicLibrary::Free() {
  if (pvt_handle) ::dlclose(pvt_handle);
  pvt_handle = nullptr;
}

std::wstring ModuleFolderOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname) return {};
  std::wstring path = FromSystemBytes(info.dli_fname);
  const auto slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return {};
  return path.substr(0, slash + 1);
}

}  // namespace qx::platform
