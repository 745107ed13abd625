#pragma once
// Wide text as narrow text in the system's code page (UTF-8 here): the texts of
// standard exceptions and narrow property-tree values.
#include <string>

#include "Base/qxString.h"

namespace qx::utils {

std::string WideToAnsi(const String& text);

}  // namespace qx::utils
