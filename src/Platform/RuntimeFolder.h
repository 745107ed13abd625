#pragma once
// The per-user folder that holds the files behind named objects (lock files, event
// files, sockets): $XDG_RUNTIME_DIR/altv-launcher, else /tmp/altv-launcher-<uid>.
// It is created with mode 0700 and used only when it is a real folder of the current
// user that nobody else may enter, so another account cannot plant or read objects.
#include <string>

namespace qx::platform {

// The folder's path in UTF-8; empty (with the last error set) when it cannot be made safe.
std::string RuntimeFolder();

// The path for a named object: the name with every character outside [A-Za-z0-9._-]
// written as %XX of its UTF-8 bytes, followed by the suffix (".lock", ".event", ...).
// Empty when the folder is unusable.
std::string RuntimeObjectPath(const std::wstring& name, const char* suffix);

}  // namespace qx::platform
