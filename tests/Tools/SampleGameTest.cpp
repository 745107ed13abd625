// The sample game's repository as update_service serves it: the update query's
// answers, the packages, torrents, check lists and originals, and the diffs that
// bring the installed first version to the next.
#include <gtest/gtest.h>

#include <boost/process.hpp>
#include <chrono>
#include <fstream>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>
#include <map>
#include <pugixml.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "Base/qxCodeSignature.h"
#include "Diff/Library/WrapperFactory.h"
#include "Platform/Text.h"
#include "SampleGame.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/WaitFor.h"
#include "Tools/Fetch.h"

namespace {

namespace bp = boost::process;
namespace fs = std::filesystem;
using qx::test::Fetch;
using qx::test::UpdateServiceProcess;

// Gives the bytes unchanged. A file that cannot be opened reads as empty, so a test that compares
// with it needs to know that the file exists.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program and gives its exit code and standard output; -1 when it did
// not end within the deadline.
int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr,
        const fs::path& folder = fs::current_path()) {
  // Only standard output is piped, so the loop below has a single pipe to drain and a full error
  // pipe cannot block the child. A program that asks a question reads the end of its input.
  bp::ipstream out;
  bp::child child(program, bp::args(args), bp::start_dir(folder.string()), bp::std_out > out, bp::std_err > bp::null,
                  bp::std_in < bp::null);
  std::string text, line;
  while (std::getline(out, line)) text += line + "\n";
  // Boost's wait_for can miss a child that ended while the output was read, so
  // the end is polled, up to a deadline.
  if (!qx::test::WaitFor([&] { return !child.running(); }, std::chrono::minutes(5))) {
    child.terminate();
    return -1;
  }
  // Left untouched when the program had to be terminated.
  if (output) *output = text;
  return child.exit_code();
}

// Empty when no 7z is on the search path; the tests that unpack assert on that first.
std::string SevenZip() { return bp::search_path("7z").string(); }

// Every file below a folder: relative path to content.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Comparing two of these maps compares names and contents at once. Empty folders do not show up
  // here, which is why the tests compare Folders as well. Paths use forward slashes.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = ReadAll(entry.path());
  return files;
}

std::set<std::string> Folders(const fs::path& root) {
  std::set<std::string> folders;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_directory()) folders.insert(fs::relative(entry.path(), root).generic_string());
  return folders;
}

// One sample game of three versions for the whole suite, served by one service:
// building it once keeps the suite fast.
class SampleGameTest : public ::testing::Test {
 protected:
  // The order matters: the service needs its root folder to exist, and the generator needs the
  // service's address, whose port is known only once it runs, because the address goes into the
  // files it writes.
  static void SetUpTestSuite() {
    dir = new qx::test::TempDir();
    fs::create_directories(Output() / "repository");
    service = new UpdateServiceProcess(Output() / "repository");
    std::string printed;
    // Volumes of 65536 bytes are small against a size of 1500000, so that the client's package is
    // split and the tests see more than one volume.
    made = RunProgram(QX_MAKE_SAMPLE_GAME_PATH, {"--output", Output().string(), "--service-url", service->Url(""),
                                          "--versions", "3", "--size", "1500000", "--volume-size", "65536"},
               &printed);
  }
  static void TearDownTestSuite() {
    // The service goes first, since it serves from a folder inside dir.
    delete service;
    delete dir;
  }
  // Fails each test of the fixture when the generator failed. made starts at -1, so a generator
  // that never ran fails them too.
  void SetUp() override { ASSERT_EQ(made, 0); }

  static fs::path Output() { return dir->Path() / "game"; }
  static fs::path Repository() { return Output() / "repository"; }
  // Asks for the parts in the order launcher, client, content. The caller gives only the versions,
  // so the cases differ in nothing else.
  static std::string Query(const std::string& versions) {
    return "/patch_info?protocol_ver=1&install_id=abc&target=launcher,client,content&" + versions + "&lang=en";
  }
  // Finds a package's volumes by its name and a dot: "x.qxpkg" matches "x.qxpkg.001", while
  // "x.qxpkg.001.torrent" is left out by its extension. A folder is listed in no particular order,
  // so the result is sorted, which puts the three-digit endings in volume order.
  static std::vector<fs::path> Volumes(const std::string& package) {
    std::vector<fs::path> volumes;
    for (const auto& entry : fs::directory_iterator(Repository() / "patches")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(package + ".", 0) == 0 && entry.path().extension() != ".torrent") volumes.push_back(entry.path());
    }
    std::sort(volumes.begin(), volumes.end());
    return volumes;
  }

  // Pointers, so that the folder and the service live from SetUpTestSuite to TearDownTestSuite and
  // not until the program ends.
  static inline qx::test::TempDir* dir = nullptr;
  static inline UpdateServiceProcess* service = nullptr;
  static inline int made = -1;
};

TEST_F(SampleGameTest, QueryGetsTheFirstStepBehindOrTheUpToDateAnswer) {
  const std::string stored = "updates/client/1.0.0.1.xml";
  // Compared byte for byte with the answer, line ends included. The %c marks the client's flag,
  // the one value that differs between the cases.
  const std::string upToDate = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<patch><target>content</target>"
                               "<reference_repository>" + service->Url("/originals/") +
                               "</reference_repository><parts><part name=\"launcher\" latest=\"1\"/>"
                               "<part name=\"client\" latest=\"%c\"/><part name=\"content\" latest=\"1\"/></parts>"
                               "</patch>\r\n";
  const auto upToDateWith = [&](char clientLatest) {
    std::string text = upToDate;
    // Puts one character in place of the two of the mark: '0' turns latest="%c" into latest="0".
    text.replace(text.find("%c"), 2, 1, clientLatest);
    return text;
  };
  struct Case {
    std::string versions;
    std::string body;
  };
  const Case cases[] = {
      {"launcher_ver=unknown&client_ver=1.0.0.1&content_ver=1.0.0.1", ReadAll(Repository() / stored)},
      {"launcher_ver=unknown&client_ver=1.0.0.3&content_ver=1.0.0.2",
       ReadAll(Repository() / "updates/content/1.0.0.2.xml")},
      {"launcher_ver=unknown&client_ver=1.0.0.2&content_ver=1.0.0.1",
       ReadAll(Repository() / "updates/client/1.0.0.2.xml")},
      {"launcher_ver=7&client_ver=1.0.0.3&content_ver=1.0.0.3", upToDateWith('1')},
      // A part of unknown version gets its whole newest version.
      {"launcher_ver=unknown&client_ver=unknown&content_ver=unknown",
       ReadAll(Repository() / "updates/client/unknown.xml")},
      {"launcher_ver=7&client_ver=1.0.0.3&content_ver=unknown", ReadAll(Repository() / "updates/content/unknown.xml")},
      // Behind, but with no step stored for that version.
      {"launcher_ver=7&client_ver=0.9&content_ver=1.0.0.3", upToDateWith('0')},
      // Never read from outside the repository.
      {"launcher_ver=7&client_ver=../../updates/client/1.0.0.1&content_ver=1.0.0.3", upToDateWith('0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.versions);
    const qx::test::Reply reply = Fetch(service->Url(Query(c.versions)));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/xml; charset=utf-8");
    EXPECT_EQ(reply.body, c.body);
  }
  // ReadAll gives an empty text for a missing file, so without this an empty answer could match a
  // step that was never written.
  EXPECT_FALSE(ReadAll(Repository() / stored).empty());
  // A query that names no part and no version is refused.
  EXPECT_EQ(Fetch(service->Url("/patch_info?protocol_ver=1&lang=en")).status, 400);
}

TEST_F(SampleGameTest, UpdateXmlNamesTheVolumesTheServiceServes) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((Repository() / "updates/client/1.0.0.1.xml").c_str()));
  const pugi::xml_node patch = doc.child("patch");
  EXPECT_STREQ(patch.child_value("target"), "client");
  EXPECT_STREQ(patch.child_value("version_from"), "1.0.0.1");
  EXPECT_STREQ(patch.child_value("version_to"), "1.0.0.2");
  EXPECT_EQ(patch.child_value("reference_repository"), service->Url("/originals/"));
  EXPECT_STREQ(patch.child("parts").child("part").attribute("latest").value(), "0");

  const std::vector<fs::path> volumes = Volumes("client_1.0.0.1_1.0.0.2.qxpkg");
  // Must stop the test, because volumes[1] is read further down.
  ASSERT_GE(volumes.size(), 2u);
  std::size_t index = 0;
  // Walks the items and the sorted volumes side by side. The assertion inside stops at an item
  // without a volume, and the count after the loop catches a volume without an item.
  for (pugi::xml_node item = patch.child("content").first_child(); item; item = item.next_sibling(), ++index) {
    ASSERT_LT(index, volumes.size());
    const std::string name = volumes[index].filename().string();
    SCOPED_TRACE(name);
    EXPECT_STREQ(item.name(), "item");
    EXPECT_STREQ(item.attribute("patchid").value(), "client_1.0.0.1_1.0.0.2");
    EXPECT_EQ(item.child_value("name"), name);
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(client_1\.0\.0\.1_1\.0\.0\.2\.qxpkg\.\d{3})")));
    EXPECT_EQ(item.child_value("size"), std::to_string(fs::file_size(volumes[index])));
    const std::string url = service->Url("/patches/" + name);
    EXPECT_EQ(item.child_value("http"), url);
    EXPECT_EQ(item.child_value("torrent"), url + ".torrent");
    // The web seed is the address of the volume itself, so a torrent client can get the data over
    // HTTP without peers.
    EXPECT_EQ(item.child("web_seeds").child_value("url"), url);
    EXPECT_EQ(Fetch(item.child_value("torrent")).body, ReadAll(volumes[index].string() + ".torrent"));
  }
  EXPECT_EQ(index, volumes.size());

  // A volume with Range, as the HTTP download resumes it.
  const std::string volume = ReadAll(volumes[1]);
  const qx::test::Reply part = Fetch(service->Url("/patches/" + volumes[1].filename().string()), "bytes=100-");
  // 206 shows that the range was honoured; a plain 200 would carry the volume from its start.
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, volume.substr(100));
}

TEST_F(SampleGameTest, TorrentsVerifyAgainstTheirVolumes) {
  for (const auto& entry : fs::directory_iterator(Repository() / "patches")) {
    if (entry.path().extension() != ".torrent") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const lt::torrent_info torrent(entry.path().string());
    // stem takes off only the last extension: "x.qxpkg.001.torrent" belongs to "x.qxpkg.001"
    // beside it.
    const fs::path volume = entry.path().parent_path() / entry.path().stem();
    ASSERT_EQ(torrent.num_files(), 1);
    EXPECT_EQ(torrent.files().file_name(lt::file_index_t{0}), volume.filename().string());
    const std::string bytes = ReadAll(volume);
    // Stops on a size mismatch, so the offsets in the loop below stay inside the bytes read.
    ASSERT_EQ(torrent.total_size(), static_cast<std::int64_t>(bytes.size()));
    for (lt::piece_index_t i{0}; i < torrent.end_piece(); ++i) {
      // Pieces have one length except the last, which may be shorter, so the offset uses
      // piece_length and the count piece_size. With pieces of 16384 bytes and a volume of 40000,
      // piece 2 starts at 32768 and holds 7232.
      const auto at = static_cast<std::size_t>(static_cast<int>(i)) * static_cast<std::size_t>(torrent.piece_length());
      const std::string piece = bytes.substr(at, static_cast<std::size_t>(torrent.piece_size(i)));
      ASSERT_EQ(lt::hasher(piece.data(), static_cast<int>(piece.size())).final(), torrent.hash_for_piece(i));
    }
    ASSERT_EQ(torrent.web_seeds().size(), 1u);
    EXPECT_EQ(torrent.web_seeds()[0].url, service->Url("/patches/" + volume.filename().string()));
  }
}

// Unpacks each step's packages with 7z and installs them as the launcher does:
// plain files and folders over the game, difference files through the diff
// library, then the service file's deletions. Every version comes out as expected.
TEST_F(SampleGameTest, PackagesAppliedToTheInstalledGameGiveEveryNextVersion) {
  ASSERT_FALSE(SevenZip().empty());
  qx::test::TempDir scratch;
  const fs::path game = scratch.Path() / "game";
  // Works on a copy, because the suite's other tests share the generated output.
  fs::copy(Output() / "installed", game, fs::copy_options::recursive);
  EXPECT_NE(ReadAll(game / "altv_launcher.cfg").find("<item>" + service->Url("/patch_info") + "</item>"),
            std::string::npos);
  // The preferences are in the installed game but not in the expected trees, so they go before the
  // comparison.
  fs::remove(game / "altv_launcher.cfg");
  EXPECT_EQ(Tree(game), Tree(Output() / "expected/1.0.0.1"));

  const std::wstring engines = qx::platform::FromUtf8(PNXDIFF_MODULE_DIR);
  // Gathers the methods met over all steps and parts; the comparison at the end fails when one of
  // the library's methods never occurred.
  std::set<std::string> methods;
  // Matches name, extension, eight hex digits and method: "extra 1.dat.0a1b2c3d.pnxfc" gives
  // "extra 1", "dat", "0a1b2c3d" and "pnxfc". The first two groups hold no dot, so a name of
  // another shape is installed as a plain file.
  const std::regex diffName(R"(([^./]+)\.([^./]+)\.([0-9a-f]{8})\.([a-z0-9]+))");
  // The steps run in this order on the same folder: the second one's difference files apply to
  // what the first one left.
  for (const std::string to : {"1.0.0.2", "1.0.0.3"}) {
    const std::string from = to == "1.0.0.2" ? "1.0.0.1" : "1.0.0.2";
    for (const std::string part : {"client", "content"}) {
      const std::string package = part + "_" + from + "_" + to + ".qxpkg";
      SCOPED_TRACE(package);
      const std::vector<fs::path> volumes = Volumes(package);
      ASSERT_GE(volumes.size(), 1u);
      std::string listing;
      // The listing must call the archive not solid and count as many volumes as lie in the
      // folder, so a missing or surplus volume fails here.
      ASSERT_EQ(RunProgram(SevenZip(), {"l", "-slt", volumes[0].string()}, &listing), 0);
      EXPECT_NE(listing.find("Solid = -"), std::string::npos) << listing;
      EXPECT_NE(listing.find("Volumes = " + std::to_string(volumes.size())), std::string::npos) << listing;
      const fs::path work = scratch.Path() / package;
      // Only the first volume is named; 7z finds the others by their names. -y answers its
      // questions, as it has no input to read from.
      ASSERT_EQ(RunProgram(SevenZip(), {"x", "-y", "-o" + work.string(), volumes[0].string()}), 0);

      std::vector<std::string> deletions;
      for (const auto& entry : fs::recursive_directory_iterator(work)) {
        const std::string relative = fs::relative(entry.path(), work).generic_string();
        // The service folder holds instructions for the installer, not files of the game.
        if (relative.rfind("_service", 0) == 0) continue;
        if (entry.is_directory()) {
          // Folders are made even when nothing is in them, as the comparison of Folders expects.
          fs::create_directories(game / relative);
          continue;
        }
        std::smatch m;
        const std::string name = entry.path().filename().string();
        if (!std::regex_match(name, m, diffName)) {
          fs::create_directories((game / relative).parent_path());
          // A plain file may be new or replace an older one, hence the overwriting.
          fs::copy_file(entry.path(), game / relative, fs::copy_options::overwrite_existing);
          continue;
        }
        methods.insert(m[4]);
        // The difference file lies in the same relative folder as the file it changes:
        // "maps/a.map.0a1b2c3d.pnxfc" belongs to "maps/a.map".
        const fs::path installed = (game / relative).parent_path() / (m[1].str() + "." + m[2].str());
        // Built under another name, because the engine reads the installed file while it writes
        // the new one.
        const fs::path rebuilt = installed.string() + ".new";
        // With this method the package holds the whole new file, so it is copied and no engine is
        // needed.
        if (m[4] == "pnxfc") {
          fs::copy_file(entry.path(), rebuilt);
        } else {
          const auto engine = pnxdiff::CreateWrapperByMethod(qx::platform::FromUtf8(m[4].str()), engines);
          ASSERT_TRUE(engine) << relative;
          ASSERT_EQ(engine->apply(installed.wstring(), rebuilt.wstring(), entry.path().wstring(), L""), 0) << relative;
        }
        // The hex digits in the name are the Adler-32 of the rebuilt file, not of the difference
        // file.
        EXPECT_EQ(sample_game::FileAdler32(rebuilt), std::stoul(m[3].str(), nullptr, 16)) << relative;
        // Replaces the old file only after the new one is complete.
        fs::rename(rebuilt, installed);
      }
      // A package without deletions may come without this file.
      if (fs::exists(work / "_service/service.xml")) {
        pugi::xml_document serviceFile;
        ASSERT_TRUE(serviceFile.load_file((work / "_service/service.xml").c_str()));
        for (const auto& file : serviceFile.select_nodes("/patch_service_info/files_to_delete/file")) {
          std::string path = file.node().child_value();
          // The list separates folders with backslashes: "legacy2\note.txt" becomes
          // "legacy2/note.txt".
          std::replace(path.begin(), path.end(), '\\', '/');
          // A step may only name what the version before it has, so a stale entry fails here.
          EXPECT_TRUE(fs::exists(game / path)) << path;
          // An entry may also be a folder, which goes with all it holds.
          fs::remove_all(game / path);
        }
      }
    }
    // Compared after both parts, since an expected tree holds the files of client and content
    // together.
    EXPECT_EQ(Tree(game), Tree(Output() / "expected" / to)) << to;
    EXPECT_EQ(Folders(game), Folders(Output() / "expected" / to)) << to;
  }
  const std::vector<std::string>& all = sample_game::DiffMethods();
  EXPECT_EQ(methods, std::set<std::string>(all.begin(), all.end()));
  // What the steps bring: a program without a dot, names with blanks, new files in new folders.
  const auto v3 = Tree(Output() / "expected/1.0.0.3");
  for (const char* path : {"altv_game", "maps/Green Valley.map", "addons/pack3/extra 3.dat", "legacy3/note.txt"})
    EXPECT_EQ(v3.count(path), 1u) << path;
  // Shows that the deletions took effect, while legacy3 above came in as a new folder.
  EXPECT_EQ(v3.count("legacy2/note.txt"), 0u);
}

// The answer for a part of unknown version is its whole newest version: unpacked
// over an empty folder or over an older version, with the service file's deletions,
// every part's package gives the newest version.
TEST_F(SampleGameTest, TheWholeNewestVersionIsTheAnswerForAPartOfUnknownVersion) {
  ASSERT_FALSE(SevenZip().empty());
  for (const std::string part : {"client", "content"}) {
    SCOPED_TRACE(part);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((Repository() / "updates" / part / "unknown.xml").c_str()));
    const pugi::xml_node patch = doc.child("patch");
    EXPECT_EQ(patch.child_value("target"), part);
    EXPECT_STREQ(patch.child_value("version_from"), "unknown");
    EXPECT_STREQ(patch.child_value("version_to"), "1.0.0.3");
    EXPECT_STREQ(patch.child("parts").child("part").attribute("latest").value(), "1");
    const std::vector<fs::path> volumes = Volumes(part + "_unknown_1.0.0.3.qxpkg");
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(patch.child("content").first_child().child_value("name"), volumes[0].filename().string());
  }
  for (const char* base : {"", "1.0.0.1"}) {
    SCOPED_TRACE(base);
    qx::test::TempDir scratch;
    const fs::path game = scratch.Path() / "game";
    fs::create_directories(game);
    // A base without a name leaves the game folder empty; otherwise that version's tree is the
    // starting point.
    if (*base != '\0') fs::copy(Output() / "expected" / base, game, fs::copy_options::recursive);
    for (const std::string part : {"client", "content"}) {
      const fs::path work = scratch.Path() / part;
      ASSERT_EQ(RunProgram(SevenZip(), {"x", "-y", "-o" + work.string(),
                                        Volumes(part + "_unknown_1.0.0.3.qxpkg")[0].string()}),
                0);
      // Goes over the top level only, as the copy is recursive. Overwriting is needed when the
      // base already has older files of the same names.
      for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path().filename() != "_service")
          fs::copy(entry.path(), game / entry.path().filename(),
                   fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      }
      pugi::xml_document serviceFile;
      // Without a service file that loads there is nothing to delete, and the next part follows.
      if (!serviceFile.load_file((work / "_service/service.xml").c_str())) continue;
      for (const auto& file : serviceFile.select_nodes("/patch_service_info/files_to_delete/file")) {
        std::string path = file.node().child_value();
        std::replace(path.begin(), path.end(), '\\', '/');
        // No check that the path exists, unlike in the step test: over an empty folder the old
        // files were never there, and remove_all accepts a missing path.
        fs::remove_all(game / path);
      }
    }
    EXPECT_EQ(Tree(game), Tree(Output() / "expected/1.0.0.3"));
    EXPECT_EQ(Folders(game), Folders(Output() / "expected/1.0.0.3"));
    // Tree compares contents only, so the owner's right to run the program needs a check of its
    // own.
    EXPECT_EQ(fs::status(game / "altivane").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  }
}

TEST_F(SampleGameTest, CheckListsNameTheOriginalsTheServiceServes) {
  // A row is name, tab, size in decimal, tab and Adler-32 in eight hex digits. getline takes off
  // only the line feed, so a carriage return may remain.
  const std::regex line(R"(([^\t]+)\t(\d+)\t([0-9a-f]{8})\r?)");
  for (const std::string list : {"altv_1.0.0.2_client", "altv_1.0.0.3_content_en"}) {
    SCOPED_TRACE(list);
    const std::string version = list.substr(5, 7);
    const fs::path tree = Output() / "expected" / version;
    std::istringstream text(ReadAll(Repository() / "originals" / (list + ".filelist.txt")));
    std::set<std::string> listed;
    for (std::string row; std::getline(text, row);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(row, m, line)) << row;
      listed.insert(m[1]);
      // Size and checksum are taken from the expected tree, so the list is checked against the
      // files themselves and not against the repository's copies.
      EXPECT_EQ(m[2].str(), std::to_string(fs::file_size(tree / m[1].str())));
      EXPECT_EQ(std::stoul(m[3].str(), nullptr, 16), sample_game::FileAdler32(tree / m[1].str()));
    }
    // An empty list would pass the loops around this without a single comparison.
    EXPECT_FALSE(listed.empty());
    for (const std::string& name : listed) {
      // The launcher escapes what a URL cannot hold; the service takes it back.
      const std::string url = service->Url("/originals/" + sample_game::EscapeUrlPath(list + "/" + name));
      EXPECT_EQ(Fetch(url).body, ReadAll(tree / name)) << name;
      // On disk the torrent keeps the plain name, blanks included; only the web seed inside it has
      // the escaped one.
      const lt::torrent_info torrent((Repository() / "originals" / list / (name + ".torrent")).string());
      EXPECT_EQ(torrent.total_size(), static_cast<std::int64_t>(fs::file_size(tree / name)));
      EXPECT_EQ(torrent.web_seeds().at(0).url, url);
    }
  }
  // A blank is escaped, but the slash between folders stays.
  EXPECT_EQ(sample_game::EscapeUrlPath("maps/Green Valley.map"), "maps/Green%20Valley.map");
}

// With updaters, the client's last step carries two modules whose signatures
// verify against the key that the installed preferences hold; nothing else does.
TEST(SampleGameUpdatersTest, LastClientStepCarriesModulesSignedWithThePreferencesKey) {
  const std::string sevenZip = SevenZip();
  ASSERT_FALSE(sevenZip.empty());
  qx::test::TempDir scratch;
  const fs::path output = scratch.Path() / "game";
  // Makes a game of its own, since the suite's shared one is built without updaters. Its files are
  // read straight from disk, so no service runs.
  ASSERT_EQ(RunProgram(QX_MAKE_SAMPLE_GAME_PATH, {"--output", output.string(), "--versions", "3", "--size", "200000",
                                                  "--volume-size", "1048576", "--updaters", "yes"}),
            0);
  const std::string prefs = ReadAll(output / "installed/altv_launcher.cfg");
  // The match refers into prefs instead of copying from it, so prefs has to live as long as key is
  // used.
  const std::smatch key = [&] {
    std::smatch m;
    std::regex_search(prefs, m, std::regex("<updater_public_key>([^<]+)</updater_public_key>"));
    return m;
  }();
  // Two entries are the whole match and the key. Without a match there are none, and key[1] below
  // would hold no key.
  ASSERT_EQ(key.size(), 2u) << prefs;

  // The first two packages are there to show that they carry no module; only the client's last
  // step may.
  for (const std::string package : {"client_1.0.0.1_1.0.0.2", "content_1.0.0.2_1.0.0.3", "client_1.0.0.2_1.0.0.3"}) {
    SCOPED_TRACE(package);
    const fs::path work = scratch.Path() / package;
    ASSERT_EQ(RunProgram(sevenZip, {"x", "-y", "-o" + work.string(),
                                    (output / "repository/patches" / (package + ".qxpkg.001")).string()}),
              0);
    std::set<std::string> modules;
    for (const auto& entry : fs::directory_iterator(work)) {
      const std::string name = entry.path().filename().string();
      // Looks at the top level of the package, where the modules and their signatures lie side by
      // side.
      if (name.rfind("qx_", 0) == 0) modules.insert(name);
    }
    if (package != "client_1.0.0.2_1.0.0.3") {
      EXPECT_TRUE(modules.empty());
      continue;
    }
    // An exact set, so a module without its signature or a surplus module fails as well.
    EXPECT_EQ(modules, (std::set<std::string>{"qx_sample2_client_patch.so", "qx_sample2_client_patch.so.sig",
                                              "qx_sample6_client_patch.so", "qx_sample6_client_patch.so.sig"}));
    for (const char* module : {"qx_sample2_client_patch.so", "qx_sample6_client_patch.so"}) {
      const std::string bytes = ReadAll(work / module);
      const std::string signature = ReadAll(work / (std::string(module) + ".sig"));
      // The signature covers the module's exact bytes, which is why both files are read as binary.
      EXPECT_TRUE(qx::utils::VerifyCodeSignature(bytes.data(), bytes.size(),
                                                 std::vector<unsigned char>(signature.begin(), signature.end()),
                                                 key[1].str()))
          << module;
    }
  }
}

// More changed files: each is in every version, differs from one to the next and comes
// with the client's step as a difference file; together they are about as large as --size.
TEST(SampleGameChangedFilesTest, EveryStepBringsADifferenceFileOfEachChangedFile) {
  const std::string sevenZip = SevenZip();
  ASSERT_FALSE(sevenZip.empty());
  qx::test::TempDir scratch;
  const fs::path output = scratch.Path() / "game";
  ASSERT_EQ(RunProgram(QX_MAKE_SAMPLE_GAME_PATH, {"--output", output.string(), "--size", "300000", "--volume-size",
                                                  "1048576", "--changed-files", "3"}),
            0);
  // Sums the sizes in the first version, to be compared with --size after the loop.
  std::uint64_t chunkBytes = 0;
  for (const char* name : {"chunk 0001.pak", "chunk 0002.pak", "chunk 0003.pak"}) {
    SCOPED_TRACE(name);
    const fs::path first = output / "expected/1.0.0.1/data/chunks" / name;
    const fs::path second = output / "expected/1.0.0.2/data/chunks" / name;
    ASSERT_TRUE(fs::is_regular_file(first));
    ASSERT_TRUE(fs::is_regular_file(second));
    // Two equal versions would need no difference file, so the check of the package further down
    // relies on this.
    EXPECT_NE(ReadAll(first), ReadAll(second));
    chunkBytes += fs::file_size(first);
  }
  // Allows 3075 bytes either way, that is 1024 and one more for each of the three files: 296925 to
  // 303075 pass.
  EXPECT_NEAR(static_cast<double>(chunkBytes), 300000.0, 3 * 1024 + 3.0);
  // The option gives the exact number of files, so numbering ends at 3.
  EXPECT_FALSE(fs::exists(output / "expected/1.0.0.1/data/chunks/chunk 0004.pak"));

  const fs::path work = scratch.Path() / "client";
  ASSERT_EQ(RunProgram(sevenZip, {"x", "-y", "-o" + work.string(),
                                  (output / "repository/patches/client_1.0.0.1_1.0.0.2.qxpkg.001").string()}),
            0);
  std::set<std::string> diffed;
  // Group 1 is the name of the file to change: "chunk 0001.pak.0a1b2c3d.pnxfc" gives "chunk
  // 0001.pak". A chunk packed as a plain file does not match, so it would be missing from the set
  // compared below.
  const std::regex diffName(R"((chunk \d{4}\.pak)\.[0-9a-f]{8}\.[a-z0-9]+)");
  for (const auto& entry : fs::directory_iterator(work / "data/chunks")) {
    std::smatch m;
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, m, diffName)) diffed.insert(m[1]);
  }
  EXPECT_EQ(diffed, (std::set<std::string>{"chunk 0001.pak", "chunk 0002.pak", "chunk 0003.pak"}));
}

TEST_F(SampleGameTest, HelpShowsHowToMakeARepository) {
  std::string help;
  // The help has to come on standard output, as RunProgram throws away what a program writes to
  // standard error.
  EXPECT_EQ(RunProgram(QX_MAKE_SAMPLE_GAME_PATH, {"--help"}, &help), 0);
  EXPECT_NE(help.find("--service-url"), std::string::npos);
  // One version leaves no step to build. The exit code 2 cannot be mistaken for the -1 with which
  // RunProgram reports a program it had to terminate.
  EXPECT_EQ(RunProgram(QX_MAKE_SAMPLE_GAME_PATH, {"--versions", "1", "--output", "x"}), 2);
}

}  // namespace
