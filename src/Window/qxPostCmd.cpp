/*
 * Turns the body of a posted form into a PostCmd. CreatePostCmd cuts the body at each "&",
 * DecodeFormText unescapes name and value, and the derived creator's GetCommandIndex maps the
 * "cmd" value to an index.
 */
#include "Window/qxPostCmd.h"

#include <cwchar>
#include <memory>
#include <stdexcept>

#include "Base/qxTextHelpers.h"
#include "Http/qxHttp.h"

namespace qx::http {

// A field posted empty gives an empty text, not null; the pointer lasts no longer than the field
// in this command.
const wchar_t* PostCmd::GetValue(const wchar_t* name) const {
  if (name == nullptr) return nullptr;
  const auto field = fields.find(name);
  return field == fields.end() ? nullptr : field->second.c_str();
}

bool PostCmd::HasValue(const wchar_t* name) const { return GetValue(name) != nullptr; }

bool DecodeFormText(std::string_view encoded, std::size_t maxBytes, String& decoded) {
  std::string bytes;
  bytes.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char byte = encoded[i];
    if (byte == '+') {
      byte = ' ';
    } else if (byte == '%' && ReadHexByte(encoded, i + 1, byte)) {
      i += 2;
    }
    bytes += byte;
  }
  // Counted before the cut at a NUL, so bytes behind one still use up the limit.
  if (bytes.size() > maxBytes) return false;
  // Without a NUL, find gives npos, the largest value, and min keeps the full size.
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  try {
    decoded = String(utils::DecodeUtf8(bytes));
  } catch (const std::logic_error&) {
    return false;
  }
  return true;
}

PostCmd* PostCmdCreator::CreatePostCmd(const wchar_t* url, const std::string& body) {
  const wchar_t* prefix = GetUrlPrefix();
  // The engine reports the form's action resolved against the page's own address.
  if (url == nullptr || prefix == nullptr || std::wcsstr(url, prefix) == nullptr) return nullptr;

  auto command = std::make_unique<PostCmd>();
  const std::string_view text(body.data(), std::min(body.size(), body.find('\0')));
  std::size_t start = 0;
  // For "cmd=a&x=1" (9 characters) start goes 0, 6, 10 and the loop ends; an empty piece, as after
  // a trailing "&", is skipped below.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.size(), text.find('&', start));
    const std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = piece.find('=');
    if (piece.empty() || equals == std::string_view::npos) continue;
    String name;
    String value;
    if (!DecodeFormText(piece.substr(0, equals), kMaxPostValueBytes, name) ||
        !DecodeFormText(piece.substr(equals + 1), kMaxPostValueBytes, value))
      continue;
    // Must come before the emplace, which moves name and value away.
    if (name == L"cmd") command->index = GetCommandIndex(value.c_str());
    command->fields.emplace(std::move(name), std::move(value));
  }
  return command.release();
}

}  // namespace qx::http
