#pragma once
// One command that the page posts to "irv_launcher:", and the object that turns
// a post's body into one. The view hands every post of a command address to
// the creator the window gave it; the creator names the commands it knows.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "Base/qxString.h"

namespace qx::http {

struct PostCmd {
  std::int32_t index = -1;  // the command's index; -1 when the body named no known command
  std::map<std::wstring, String> fields;

  // The field's text; null when the command has no such field.
  const wchar_t* GetValue(const wchar_t* name) const;
  bool HasValue(const wchar_t* name) const;
};

class PostCmdCreator {
 public:
  virtual ~PostCmdCreator() = default;
  // The index of a command name; -1 when the name is no command.
  virtual std::int32_t GetCommandIndex(const wchar_t* name) const = 0;
  // The text that marks a command navigation.
  virtual const wchar_t* GetUrlPrefix() const = 0;

  // The command of a post (url, posted bytes); null when the url is no command
  // address. The body is read as a browser encodes a form: "name=value" pairs
  // joined by "&", "+" for a blank, "%xx" for a byte of the UTF-8 text. A pair
  // that cannot be decoded is dropped, as is a value of 2048 bytes or more;
  // a repeated name keeps its first value; the last "cmd" names the command.
  // The caller owns the command.
  virtual PostCmd* CreatePostCmd(const wchar_t* url, const std::string& body);
};

// The longest value, in bytes once unescaped, that a command keeps.
constexpr std::size_t kMaxPostValueBytes = 2047;

// One part of a form body decoded: "+" is a blank, "%xx" a byte, the bytes
// (up to a NUL) UTF-8. False, with the output untouched, for bytes that are no
// UTF-8 text and for more than maxBytes bytes.
bool DecodeFormText(std::string_view encoded, std::size_t maxBytes, String& decoded);

}  // namespace qx::http
