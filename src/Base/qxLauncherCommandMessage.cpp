/*
 * Turns one command record into either a readable line for the log or a flat byte sequence. The
 * byte form has no field names or tags, so a reader can only find a field by its position, and the
 * order of the writes in Pack is the format. The two forms differ in content: type and protocol
 * appear in the text alone.
 */
#include "Base/qxLauncherCommandMessage.h"

#include "Base/AutoUpdateType.h"
#include "Base/ExitCode.h"
#include "Platform/Text.h"

namespace {

using qx::String;

// Shifting out the low byte first fixes the byte order whatever the machine: 258 becomes 02 01 00
// 00.
void PutWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The prefix counts bytes, not characters: "ab" gives 04 00 00 00 61 00 62 00.
void PutText(std::vector<std::uint8_t>& out, const String& text) {
  const std::string bytes = qx::platform::ToUtf16LeBytes(text);
  PutWord(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

String LauncherCommandMessage::ToString() const {
  String text = String::Format(L"protocol=%d; type=%s;", protocol, type);
  text += String::Format(L" key=%s; locUid=%s; update=%s", key, locUid, AutoUpdateTypeToString(update));
  text += String::Format(L"; install_timeout=%d; check_timeout=%d; first_check_timeout=%d; force_op_timeout=%d; pid=%d",
                         install_timeout, check_timeout, first_check_timeout, force_op_timeout, pid);
  text += String::Format(L"; mode=%s; title=%s; root=%s; upgraded=%d", LauncherModeToSwitch(mode), title, root,
                         upgraded ? 1 : 0);
  return text;
}

bool LauncherCommandMessage::Pack(std::vector<std::uint8_t>& output) const {
  try {
    // Built aside so that an exception halfway, such as a failed allocation, leaves the caller's
    // output untouched. With all five texts empty the record is 49 bytes: 5 counts and 7 integers
    // of 4 bytes, plus the flag.
    std::vector<std::uint8_t> bytes;
    PutText(bytes, key);
    PutText(bytes, root);
    PutText(bytes, locUid);
    PutText(bytes, extra);
    PutWord(bytes, static_cast<std::uint32_t>(install_timeout));
    PutWord(bytes, static_cast<std::uint32_t>(check_timeout));
    PutWord(bytes, static_cast<std::uint32_t>(first_check_timeout));
    PutWord(bytes, update);
    PutWord(bytes, static_cast<std::uint32_t>(pid));
    PutWord(bytes, static_cast<std::uint32_t>(mode));
    PutText(bytes, title);
    PutWord(bytes, static_cast<std::uint32_t>(force_op_timeout));
    bytes.push_back(upgraded ? 1 : 0);
    output = std::move(bytes);
    return true;
  } catch (...) {
    return false;
  }
}
