/*
 * Checks whether an entry lies inside a folder, on a real directory tree with links that lead out
 * of the folder and one that leads into it. Every case gives a path below the temporary folder and
 * the expected answer, and the whole table runs once for each folder name.
 */
#include "Base/qxSafePath.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(IsEntryInsideFolderTest, FoldersAlongThePathResolvedTheEntryItselfNot) {
  // A folder's name is bytes and need not be UTF-8.
  for (const std::string game : {"game", "game\xFF"}) {
    SCOPED_TRACE(game);
    qx::test::TempDir dir;
    dir.WriteFile(game + "/Updates/a.7z", "a");
    dir.WriteFile("outside/victim", "v");
    // The link "out" stands in the game folder and counts as inside, but "out/victim" passes
    // through it and ends up outside.
    fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / game / "out");
    fs::create_symlink(dir.Path() / "outside/victim", dir.Path() / game / "Updates/link");
    // This link stands outside and leads in, so a path through it resolves to an entry inside.
    fs::create_directory_symlink(dir.Path() / game, dir.Path() / "game alias");
    // The last part may be missing as long as its folder exists. The folder does not lie inside
    // itself, which is why "Updates/..", resolving to the game folder, is refused too.
    const std::pair<std::string, bool> cases[] = {
        {game + "/Updates/a.7z", true},
        {game + "/Updates", true},
        {game + "/Updates/missing", true},
        {game + "/Updates/link", true},  // the link itself lies inside
        {game + "/Updates/", true},
        {"game alias/Updates/a.7z", true},
        {game + "/out", true},
        {game + "/out/victim", false},
        {game + "/../outside/victim", false},
        {game + "/Updates/..", false},
        {game, false},
        {game + "/", false},
        {"outside/victim", false},
        {game + "/missing/deeper", false},  // a folder along the path that is not there
    };
    const std::wstring folder = dir.Wide(game);
    for (const auto& [relative, inside] : cases)
      EXPECT_EQ(qx::utils::IsEntryInsideFolder(folder, dir.Wide(relative)), inside) << relative;
    EXPECT_FALSE(qx::utils::IsEntryInsideFolder(folder, L"game/Updates/a.7z"));  // relative
    EXPECT_FALSE(qx::utils::IsEntryInsideFolder(L"", dir.Wide(game + "/Updates/a.7z")));
    // A folder that does not exist contains nothing, whatever the text of the two paths says.
    EXPECT_FALSE(qx::utils::IsEntryInsideFolder(dir.Wide("nowhere"), dir.Wide("nowhere/a")));
  }
}

}  // namespace
