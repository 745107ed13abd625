#include "Platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Text.h"
#include "Platform/UniqueFd.h"

namespace {

// Under AddressSanitizer (with its leak check) a library stays mapped after its
// last close, so that what it leaves allocated is reported with its name (and can
// be suppressed when it is a system library) instead of as an unknown module.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_KEEP_LIBRARIES_MAPPED
#endif
#endif
#ifdef QX_KEEP_LIBRARIES_MAPPED
constexpr int kKeepMapped = RTLD_NODELETE;
#else
constexpr int kKeepMapped = 0;
#endif

}  // namespace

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
  library.pvt_handle = ::dlopen(ToSystemBytes(path).c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMapped);
  if (!library.pvt_handle) {
    const char* error = ::dlerror();
    library.pvt_error = FromUtf8(error ? error : "cannot load");
  }
  return library;
}

DynamicLibrary DynamicLibrary::LoadImage(const void* data, std::size_t size, const std::wstring& name) {
  DynamicLibrary library;
  // The kernel takes names of up to 249 bytes.
  std::string label = ToSystemBytes(name);
  if (label.size() > 200) label.erase(0, label.size() - 200);
  // The loader keeps its own mappings: the descriptors go when this returns.
  std::vector<UniqueFd> descriptors;
  descriptors.emplace_back(::memfd_create(label.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
  const int fd = descriptors.back().Get();
  if (fd < 0) {
    library.pvt_error = FromUtf8(std::string("cannot make the module's copy: ") + ::strerror(errno));
    return library;
  }
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(fd, bytes + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      library.pvt_error = FromUtf8(std::string("cannot write the module's copy: ") + ::strerror(errno));
      return library;
    }
    done += static_cast<std::size_t>(written);
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    library.pvt_error = FromUtf8(std::string("cannot seal the module's copy: ") + ::strerror(errno));
    return library;
  }
  // The loader knows a library by the path it was opened by and hands back the one
  // already loaded under the same path. A descriptor number is reused once closed,
  // so a number whose path names a library still loaded (held elsewhere, or kept
  // mapped) is passed over for a fresh one.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (;;) {
    void* loaded = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (loaded == nullptr) break;
    ::dlclose(loaded);
    const int last = descriptors.back().Get();
    const int next = ::fcntl(last, F_DUPFD_CLOEXEC, last + 1);
    if (next < 0) break;
    descriptors.emplace_back(next);
    path = "/proc/self/fd/" + std::to_string(next);
  }
  library.pvt_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMapped);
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

void* ProgramModuleHandle() {
  static void* const handle = ::dlopen(nullptr, RTLD_NOW);
  return handle;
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
