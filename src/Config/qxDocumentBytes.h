#pragma once
// The bytes of a configuration document named by a "res://" URL (a resource
// compiled into the program), a "file://" URL or a plain path.
#include <string>

#include "Base/qxString.h"

namespace qx::utils {

// False (last error set for files) when the document cannot be read.
bool ReadDocumentBytes(const String& location, std::string& bytes);

}  // namespace qx::utils
