/*
 * Encodes wide text as UTF-8 through the platform layer.
 */
#include "Base/qxWideToAnsi.h"

#include "Platform/Text.h"

namespace qx::utils {

std::string WideToAnsi(const String& text) { return platform::ToUtf8(text); }

}  // namespace qx::utils
