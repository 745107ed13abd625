#pragma once
// The install-mode slides: an HTML file that the game's installation puts into the
// game folder (the install_mode setting names it, relative to the working folder),
// with a version file "install/common/version.xml" that must say 7. The slides are
// shown on the page's carousel with their references (src="", url() and href="")
// turned into file:// addresses inside the game folder.
#include <optional>

#include "Base/qxString.h"

// True when the slides may be shown. Resets install_mode (in memory) to "unknown"
// when they cannot be used: a working folder of 199 characters or more, a missing
// version file, or a version other than 7.
bool checkInstallModeCompatibility();

// The slides file: WORKING_DIR and install_mode joined, with "/" as separator.
qx::String InstallModeSlidesPath();
// The folder of a path: every "\" made "/", cut before the last "/" (the whole path
// when there is none).
qx::String SlidesBaseFolder(const qx::String& path);

// The reference as an address: the base folder and the reference joined and made
// plain ("." and ".." taken out), as a file:// address with every byte but letters,
// digits, "-._~/" percent-encoded. None when the result leaves the game folder.
std::optional<qx::String> ResolveSlideReference(const qx::String& reference, const qx::String& baseFolder,
                                                const qx::String& gameFolder);
// Every src="...", url(...) and href="..." of the slides resolved against the base
// folder, in that order; an empty anchor href="#" becomes href= "#" and is left as it
// is. A reference that leaves the game folder is left out (its value emptied) and
// logged.
qx::String RewriteSlideReferences(const qx::String& html, const qx::String& baseFolder, const qx::String& gameFolder);

// Reads the slides at the path, turns their references into addresses inside the
// game folder and posts them as the carousel; a file that cannot be read (or is
// empty) is logged and shows nothing.
void LoadInstallModeSlides(const wchar_t* path);
