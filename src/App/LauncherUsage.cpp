/*
 * Answers a request for help on the command line. AsksForUsage looks through the arguments, and
 * UsageText gives the fixed text. Neither keeps state nor prints anything, so the caller does the
 * printing and picks the exit status.
 */
#include "App/LauncherUsage.h"

#include <string_view>

namespace qx::app {

// The scan doesn't know which options take a value, so "-session_id -h" asks for the usage too.
// Only whole words match: "-help" and "-hx" do not.
bool AsksForUsage(int argc, const char* const* argv) {
  // With argc 0 or 1 the loop never runs and the answer is false.
  for (int i = 1; i < argc; ++i) {
    // A string_view must not be built from a null pointer, so a null entry is read as an empty
    // word, which matches neither spelling.
    const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    if (argument == "-h" || argument == "--help") return true;
  }
  return false;
}

// The pointer is to a string literal: it stays valid for the whole run and must not be freed.
const char* UsageText() {
  // The compiler joins these pieces into one string, so a row without its own "\n" would run into
  // the next. Nothing here is derived from the code that reads the options: a changed mode or
  // option has to be changed here by hand.
  return "usage: altv_launcher [mode] [options]\n"
         "Keeps the Altivane game in its folder up to date and starts it. Without a mode it shows its\n"
         "window; without a display it runs headless and writes what the page would show to its log\n"
         "(and the failures to standard error).\n"
         "\n"
         "modes:\n"
         "  (none)                 the player's launcher: updates the game, then starts it on Play\n"
         "  -background            updates the game with the window minimized and closes itself when\n"
         "                         idle afterwards: status 0 when the game is up to date, 5 when the\n"
         "                         update failed (see auto_close_period_bg in the preferences)\n"
         "  -check_updates         asks the update service whether the game has updates; status 0 up\n"
         "                         to date, 1 updates exist, 2 the check failed, 3 it was interrupted\n"
         "  -openports             sets the firewall rules of the launcher and the game in the player's\n"
         "                         own rule store; it runs as the player, needing no other rights\n"
         "  -restart               waits for the running launcher to end, then starts in its place\n"
         "  -commit VERSION        as -restart, taking in the files a self-update staged\n"
         "  -launcher_update_failed  as -restart, for the launcher put back after its new version\n"
         "                         failed to start: the page shows the failed update\n"
         "\n"
         "options:\n"
         "  -protocol N            the caller's protocol; -background and -check_updates accept 1 only\n"
         "  -session_id ID         the statistics session: 32 hexadecimal digits\n"
         "  -chains FILE           the game description to use instead of the built-in one\n"
         "  -resources PAGE [LANG] shows the install-mode slides PAGE in the language LANG\n"
         "  -switch_to CONTENT     selects the chain of CONTENT (client or content: sd1, hdcontent: hd1)\n"
         "  -select_target TARGET  selects the first supported chain of TARGET\n"
         "  -select_auto_update N  automatic updating: 1 off, 2 install, 3 check only\n"
         "  -postinstall           reports the end of the game's installation\n"
         "  -integrity_PART        checks the files of the part PART (client, ...) before its update\n"
         "  -h, --help             prints this text and exits with status 0, starting nothing\n"
         "\n"
         "Every run ends its output with its exit-code word: exit_code=0xXXXXXXXX.\n";
}

}  // namespace qx::app
