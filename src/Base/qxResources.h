#pragma once
// The resources compiled into the program: looked up by type and name without
// regard to case, or by a "res://<program>/<type>/<name>" URL.
#include <optional>
#include <string_view>

namespace qx::utils {

// The bytes of a resource, valid for the whole run; nothing when there is none.
// "\" in the name counts as "/".
std::optional<std::string_view> FindResource(std::wstring_view type, std::wstring_view name);

// Resolves "res://<module>/<type>/<name>". The module part names the program
// that carries the resources; there is only this one, so any module is accepted.
// A query or fragment after the name is ignored. Nothing for other URLs.
std::optional<std::string_view> FindResourceByUrl(std::wstring_view url);

// Splits a res:// URL into its type and name; false when it is none.
bool SplitResourceUrl(std::wstring_view url, std::wstring& type, std::wstring& name);

}  // namespace qx::utils
