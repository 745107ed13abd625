/*
 * Looks up compiled-in files through an index built on first use. Key brings type and name into
 * one normal form, for the table's entries and for each request alike, which is why case and slash
 * direction do not matter. A URL is first split into type and name and then takes the same way.
 */
#include "Base/qxResources.h"

#include <string>
#include <unordered_map>

#include "Base/qxResourceTable.h"
#include "Platform/Text.h"

namespace qx::utils {
namespace {

std::wstring Key(std::wstring_view type, std::wstring_view name) {
  std::wstring key(type);
  // The bar keeps type and name apart; "htm" and "a\b.htm" become "HTM|A/B.HTM".
  key += L'|';
  key += name;
  for (wchar_t& c : key) {
    if (c == L'\\') c = L'/';
  }
  platform::ToUpperInPlace(key);
  return key;
}

const std::unordered_map<std::wstring, std::string_view>& Table() {
  // Built once, even when threads race to it, and only read afterwards, so lookups need no lock.
  static const std::unordered_map<std::wstring, std::string_view> table = [] {
    std::unordered_map<std::wstring, std::string_view> t;
    for (std::size_t i = 0; i < kEmbeddedResourceCount; ++i) {
      const EmbeddedResource& r = kEmbeddedResources[i];
      // If two entries give the same key, the first one stays.
      t.emplace(Key(platform::FromUtf8(r.type), platform::FromUtf8(r.name)),
                std::string_view(reinterpret_cast<const char*>(r.data), r.size));
    }
    return t;
  }();
  return table;
}

}  // namespace

std::optional<std::string_view> FindResource(std::wstring_view type, std::wstring_view name) {
  const auto& table = Table();
  const auto it = table.find(Key(type, name));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

bool SplitResourceUrl(std::wstring_view url, std::wstring& type, std::wstring& name) {
  static constexpr std::wstring_view kScheme = L"res://";
  if (url.size() < kScheme.size()) return false;
  std::wstring scheme(url.substr(0, kScheme.size()));
  platform::ToLowerInPlace(scheme);
  if (scheme != kScheme) return false;
  std::wstring_view rest = url.substr(kScheme.size());
  // Cut before the splitting, so that a slash inside a query is not taken for a separator.
  rest = rest.substr(0, rest.find_first_of(L"?#"));
  const std::size_t moduleEnd = rest.find(L'/');
  if (moduleEnd == std::wstring_view::npos) return false;
  rest.remove_prefix(moduleEnd + 1);
  const std::size_t typeEnd = rest.find(L'/');
  if (typeEnd == std::wstring_view::npos || typeEnd == 0 || typeEnd + 1 >= rest.size()) return false;
  type.assign(rest.substr(0, typeEnd));
  name.assign(rest.substr(typeEnd + 1));
  return true;
}

std::optional<std::string_view> FindResourceByUrl(std::wstring_view url) {
  std::wstring type, name;
  if (!SplitResourceUrl(url, type, name)) return std::nullopt;
  return FindResource(type, name);
}

}  // namespace qx::utils
