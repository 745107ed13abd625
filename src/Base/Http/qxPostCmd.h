#pragma once
// One command that the page posts to "irv_launcher:", and the object that turns
// a post's body into one. The view hands every post of a command address to
// the creator the window gave it; the page commands provide the creator.
#include <cstdint>
#include <map>
#include <string>

#include "Base/qxString.h"

namespace qx::http {

struct PostCmd {
  std::int32_t index = -1;  // the command's index; -1 when the body named no known command
  std::map<std::wstring, String> fields;
};

class PostCmdCreator {
 public:
  virtual ~PostCmdCreator() = default;
  // The command of a post to the command address (url, posted bytes); null when
  // it carries none. The caller owns the command.
  virtual PostCmd* CreatePostCmd(const wchar_t* url, const std::string& body) = 0;
};

}  // namespace qx::http
