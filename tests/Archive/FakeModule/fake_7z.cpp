// An archive module with the entries of the real one but another interface layout
// (a base interface with a virtual destructor), which the loader must refuse.
#include <cstdint>
#include <cstring>

extern "C" {

__attribute__((visibility("default"))) std::int32_t CreateObject(const void*, const void*, void** object) {
  *object = nullptr;
  return static_cast<std::int32_t>(0x80004005u);
}

struct Value {
  std::uint16_t vt;
  std::uint16_t reserved[3];
  std::uint32_t number;
  std::uint32_t pad;
};

__attribute__((visibility("default"))) std::int32_t GetModuleProp(std::uint32_t id, Value* value) {
  std::memset(value, 0, sizeof *value);
  if (id == 0) {
    value->vt = 19;  // VT_UI4
    value->number = 1;
  }
  return 0;
}

__attribute__((visibility("default"))) std::int32_t VariantClear(Value* value) {
  value->vt = 0;
  return 0;
}
}
