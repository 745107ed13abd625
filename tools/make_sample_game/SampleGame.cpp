/*
 * Writes the trees of all versions first, then derives the packages from them. The first pass
 * generates the files under expected, links or copies them into the originals and records their
 * sizes and checksums. The second pass asks which versions hold a file to choose between a
 * difference file, a full copy and a deletion, packs the result with 7z, and describes the volumes
 * in torrents and an update.xml. That order matters, because differences read two finished trees
 * and the XML needs the names and sizes of finished volumes. File contents follow from path and
 * step alone, so no state passes between versions.
 */
#include "SampleGame.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <boost/process.hpp>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "Diff/Library/WrapperFactory.h"
#include "ModuleSigning.h"
#include "TorrentBuilder.h"

namespace sample_game {
namespace {

namespace fs = std::filesystem;

// A file of a part: where it lies below the game folder, its share of the
// game's size, and the versions that hold it.
struct GameFile {
  // Also seeds the made-up bytes, so renaming a file changes its content too.
  std::string path;  // "/" separated
  // Multiplied by options.size, then 1024 bytes are added: 0.10 of 4194304 gives 419430 + 1024 =
  // 420454 bytes.
  double share;
  int firstVersion = 1;
  int lastVersion = 1 << 30;
  // When false, the bytes stay those of firstVersion, and a step carries the file only where it
  // first appears.
  bool changes = true;  // rewritten in part at every step
  bool diffed = true;   // reaches the game as a difference file (else as a full copy)
  // When set, share and changes have no effect on the bytes written.
  fs::path source = {};  // a program copied as it is instead of made-up bytes
};

struct Part {
  std::string name;
  bool langDependent;
  std::vector<GameFile> files;
};

// The buffer size for generating and reading files. WriteGameFile fills stretches and tails
// through the same buffer, so neither may be longer than this.
constexpr std::uint64_t kBlock = 1 << 20;
// Stands both in version_from and in the name of the XML file that answers for it.
constexpr const char* kUnknownVersion = "unknown";

// The files of every part for the given number of versions. Each version n has
// "cache/stale<n>.tmp" and "legacy<n>/note.txt"; the step to n + 1 deletes both
// through its service file and brings "addons/pack<n+1>/extra <n+1>.dat".
std::vector<Part> Parts(int versions, const fs::path& clientProgram, int changedFiles) {
  // The order of the files in a part matters: the second pass hands out the difference methods by
  // counting through it.
  Part client{"client", false, {}};
  client.files = {
      {"altv_game", 0.10, 1, 1 << 30, true, false},  // a program: no dot in its name
      {"bin/engine.dll", 0.15}, {"bin/physics.dll", 0.10}, {"bin/audio.dll", 0.05},
      {"data/world.pak", 0.20}, {"data/units.pak", 0.10}, {"maps/Green Valley.map", 0.10},
      {"readme.txt", 0.004},
      {"data/unchanged.pak", 0.04, 1, 1 << 30, false, false},
  };
  // A stale or legacy file has n as first and last version, so the step from n finds it gone. A
  // pack starts at version 2, because version 1 has no step that could bring it.
  for (int n = 1; n <= versions; ++n) {
    const std::string v = std::to_string(n);
    client.files.push_back({"cache/stale" + v + ".tmp", 0.002, n, n, false, false});
    client.files.push_back({"legacy" + v + "/note.txt", 0.002, n, n, false, false});
    if (n > 1) client.files.push_back({"addons/pack" + v + "/extra " + v + ".dat", 0.01, n, 1 << 30, false, false});
  }
  for (int n = 1; n <= changedFiles; ++n) {
    // Room enough: "data/chunks/chunk 9999.pak" has 26 characters, and a ten-digit number would
    // make it 32.
    char name[48];
    std::snprintf(name, sizeof name, "data/chunks/chunk %04d.pak", n);
    // The shares add up to 1, so these files together weigh about options.size on top of the
    // others: four files get a quarter each.
    client.files.push_back({name, 1.0 / changedFiles});
  }
  // The client program itself, the same in every version.
  if (!clientProgram.empty()) client.files.push_back({"altivane", 0.0, 1, 1 << 30, false, false, clientProgram});
  // The language-dependent part: its originals folder carries the language in its name, while its
  // packages and XML files use the plain part name.
  Part content{"content", true, {{"content/textures.pak", 0.10}, {"content/sounds.pak", 0.05}}};
  return {client, content};
}

// "client" stays "client", and "content" with language "en" becomes "content_en".
std::string PartTag(const Part& part, const std::string& lang) {
  return part.langDependent ? part.name + "_" + lang : part.name;
}

// SplitMix64: a fast, well-mixed stream of bytes for file contents.
class ByteStream {
 public:
  explicit ByteStream(std::uint64_t seed) : pvt_state(seed) {}
  // Takes one 64-bit word for 8 bytes, lowest byte first, and drops what is left of the last word.
  // Filling 10 bytes therefore uses up two words. Splitting a fill gives the same bytes only when
  // the cut falls on a multiple of 8, as it does at kBlock.
  void Fill(char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; i += 8) {
      std::uint64_t z = (pvt_state += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      for (std::size_t j = 0; j < 8 && i + j < size; ++j) data[i + j] = static_cast<char>(z >> (8 * j));
    }
  }
  // Goes through Fill, so a number and a run of bytes draw on the same stream, and the order of
  // the calls decides what each one gets.
  std::uint64_t Next() {
    std::uint64_t value = 0;
    Fill(reinterpret_cast<char*>(&value), sizeof value);
    return value;
  }

 private:
  std::uint64_t pvt_state;
};

// Salt 0 leaves the plain hash and serves the base content; the steps use salts from 1 up. The
// value of std::hash is up to the standard library, so another library may produce other file
// contents.
std::uint64_t Seed(const std::string& path, std::uint64_t salt) {
  return std::hash<std::string>{}(path) ^ (salt * 0x2545F4914F6CDD1Dull);
}

void Check(bool ok, const std::string& what) {
  if (!ok) throw SampleGameError(what);
}

// The file's content at version: its first bytes, then per step a few rewritten
// stretches and a tail appended, so that every version differs from the last
// in part and in length.
void WriteGameFile(const GameFile& file, std::uint64_t baseSize, int version, const fs::path& to) {
  fs::create_directories(to.parent_path());
  // A real program is copied whole, whatever the version and base size.
  if (!file.source.empty()) {
    Check(fs::is_regular_file(file.source), "no program " + file.source.string());
    fs::copy_file(file.source, to, fs::copy_options::overwrite_existing);
    // Makes the copy executable for everybody and writable for its owner, whatever mode the source
    // had.
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
    return;
  }
  // Empties or creates the file, and lets the steps below seek back and overwrite bytes in place.
  std::fstream out(to, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  Check(static_cast<bool>(out), "cannot write " + to.string());
  std::vector<char> buffer(kBlock);
  ByteStream base(Seed(file.path, 0));
  // Generates block by block, so memory use stays at one block however large the file is.
  for (std::uint64_t left = baseSize; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    base.Fill(buffer.data(), n);
    out.write(buffer.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  std::uint64_t size = baseSize;
  // Replays every step since the file's first version: version 3 of a file from version 1 is the
  // base plus steps 1 and 2. This way version 3 starts from exactly the bytes of version 2 without
  // reading that file.
  for (int step = file.firstVersion; file.changes && step < version; ++step) {
    // Seeded by the step and not by the version wanted, so a step makes the same change whenever
    // it is replayed.
    ByteStream change(Seed(file.path, static_cast<std::uint64_t>(step)));
    // About a 64th of the file and at most 64 KiB: 420454 bytes give a stretch of 6570.
    const std::uint64_t stretch = std::min<std::uint64_t>(size / 64 + 1, 64 << 10);
    for (int i = 0; i < 3; ++i) {
      // The start lies between 0 and size - stretch, so the stretch ends inside the file. The
      // inner min keeps the unsigned subtraction from wrapping when the file is shorter than the
      // stretch, and the + 1 keeps the divisor above zero.
      const std::uint64_t at = change.Next() % (size - std::min(size, stretch) + 1);
      change.Fill(buffer.data(), static_cast<std::size_t>(stretch));
      out.seekp(static_cast<std::streamoff>(at));
      out.write(buffer.data(), static_cast<std::streamsize>(std::min(stretch, size - at)));
    }
    // About one percent and at least 17 bytes, so the length changes at every step: 420454 bytes
    // grow by 4204 + 17 = 4221.
    const std::uint64_t tail = std::min<std::uint64_t>(size / 100 + 17, kBlock);
    change.Fill(buffer.data(), static_cast<std::size_t>(tail));
    // The stretches left the write position inside the file, so it must go back to the end before
    // the tail.
    out.seekp(0, std::ios::end);
    out.write(buffer.data(), static_cast<std::streamsize>(tail));
    size += tail;
  }
  // A failed write leaves the stream in its error state, so this one check after the flush covers
  // the writes above as well.
  Check(static_cast<bool>(out.flush()), "cannot write " + to.string());
}

// Both ends count, so a file with equal first and last version lives in exactly one version.
bool Holds(const GameFile& file, int version) { return file.firstVersion <= version && version <= file.lastVersion; }

void CopyFile(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Originals share the expected tree's data where the file system allows.
void LinkOrCopy(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  std::error_code ec;
  // A hard link cannot be made over an existing file. An error here is ignored, because the link
  // then fails as well and the copy takes over.
  fs::remove(to, ec);
  // Both names then share one file, so writing to either in place would change both. The trees
  // must stay as they are once linked.
  fs::create_hard_link(from, to, ec);
  if (ec) CopyFile(from, to);
}

// Eight digits with leading zeros and the closing null fill the nine characters: 0x1a2b becomes
// "00001a2b".
std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// One pass over the input, so the ampersand of an entity just written is not escaped again.
// Apostrophes stay as they are, so an attribute value must stand in double quotes.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

void WriteText(const fs::path& to, const std::string& text) {
  fs::create_directories(to.parent_path());
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so the check after it also sees errors that only show when the
  // last bytes are written.
  out.close();
  Check(static_cast<bool>(out), "cannot write " + to.string());
}

// Makes the difference file of one method beside the patch's files: the name is
// the installed file's name, the new content's checksum and the method.
void MakeDiff(const Options& options, const std::string& method, const fs::path& source, const fs::path& target,
              const fs::path& patchFolder, const std::string& relative, const fs::path& scratch) {
  // For example "data/world.pak" with checksum 1a2b3c4d and method "rdiff" becomes
  // "data/world.pak.1a2b3c4d.rdiff".
  const fs::path destination =
      patchFolder / (relative + "." + Hex8(FileAdler32(target)) + "." + method);
  fs::create_directories(destination.parent_path());
  // This method needs no engine: the new file itself lies under the difference file's name.
  if (method == "pnxfc") {
    fs::copy_file(target, destination, fs::copy_options::overwrite_existing);
    return;
  }
  // Starts from an empty folder, so a file left by an earlier call cannot pass for this call's
  // result.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  // Widens the name character by character, which is enough because the method names are plain
  // ASCII.
  const std::unique_ptr<pnxdiff::BaseWrapper> engine = pnxdiff::CreateWrapperByMethod(
      std::wstring(method.begin(), method.end()), options.engineFolder.wstring());
  Check(engine && engine->isLoaded(), "the diff engine of " + method + " cannot be loaded from " +
                                          options.engineFolder.string());
  const fs::path base = scratch / "diff";
  const int code = engine->makeWithMethod(source.wstring(), target.wstring(), base.wstring());
  // The engine is given the path without an ending; the result is looked for under that path plus
  // the method.
  const fs::path made = base.string() + "." + method;
  // Success takes both a zero code and the file itself, since the rename below needs it.
  Check(code == 0 && fs::is_regular_file(made),
        "making the " + method + " difference of " + relative + " failed with " + std::to_string(code));
  // The scratch folder and the patch folder both lie under work, so this is a move inside one
  // tree.
  fs::rename(made, destination);
  fs::remove_all(scratch);
}

void RunSevenZip(const Options& options, const fs::path& patchFolder, const fs::path& archive) {
  namespace bp = boost::process;
  // Nonsolid and at the fastest level, with no questions asked and no progress shown. The "--"
  // ends the switches, so a file name that starts with "-" is still taken as a name.
  std::vector<std::string> args = {"a", "-t7z", "-ms=off", "-mx=1", "-y", "-bd",
                                   "-v" + std::to_string(options.volumeSize) + "b", archive.string(), "--"};
  // Only the top entries are named; 7z goes down into the folders by itself.
  for (const auto& entry : fs::directory_iterator(patchFolder)) args.push_back(entry.path().filename().string());
  // The first nine arguments are fixed and must keep their places; only the names after them are
  // sorted, because a directory is listed in no set order. Adding a switch above means changing
  // the 9.
  std::sort(args.begin() + 9, args.end());
  // A name without a slash is looked up on PATH, and the result is empty when nothing is found.
  // Anything with a slash is taken as a path.
  const boost::filesystem::path program = options.sevenZip.find('/') == std::string::npos
                                              ? bp::search_path(options.sevenZip)
                                              : boost::filesystem::path(options.sevenZip);
  Check(!program.empty(), "no " + options.sevenZip + " program on PATH (Debian's p7zip-full)");
  bp::ipstream output;
  // Runs inside the patch folder so that the archive stores paths relative to it. For the same
  // reason callers must pass the archive as an absolute path.
  bp::child child(program, bp::args(args), bp::start_dir(patchFolder.string()), bp::std_out > output,
                  bp::std_err > bp::null, bp::std_in < bp::null);
  // The output is read to its end before waiting: a child blocked on a full pipe would never exit.
  // The text is kept for the error message.
  std::string all, line;
  while (std::getline(output, line)) all += line + "\n";
  child.wait();
  Check(child.exit_code() == 0, options.sevenZip + " failed with " + std::to_string(child.exit_code()) + ":\n" + all);
}

struct Volume {
  std::string name;
  std::uint64_t size;
};

// Packs the patch folder into repository/patches and makes the torrents of its volumes.
std::vector<Volume> MakePackage(const Options& options, const fs::path& patchFolder, const std::string& packageName,
                                const fs::path& patches) {
  fs::create_directories(patches);
  RunSevenZip(options, patchFolder, fs::absolute(patches / packageName));
  std::vector<Volume> volumes;
  // The folder gathers the volumes of all packages, so this package's own are picked by name
  // prefix, leaving out torrent files.
  for (const auto& entry : fs::directory_iterator(patches)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(packageName + ".", 0) == 0 && name.find(".torrent") == std::string::npos)
      volumes.push_back({name, entry.file_size()});
  }
  // A directory is listed in no set order; sorting by name puts .001 before .002, and the items of
  // the update.xml follow this order.
  std::sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) { return a.name < b.name; });
  Check(!volumes.empty(), "7z made no volume of " + packageName);
  for (const Volume& volume : volumes) {
    Check(volume.size <= 0xFFFFFFFFull, volume.name + " is larger than an update.xml size can say");
    torrent_builder::TorrentSpec spec;
    spec.file = patches / volume.name;
    // Must be the same address that UpdateXml gives for the volume.
    spec.webSeeds = {options.serviceUrl + "/patches/" + EscapeUrlPath(volume.name)};
    spec.pieceSize = options.pieceSize;
    // UpdateXml builds the torrent's address by adding ".torrent" to the volume's, so the file has
    // to lie beside the volume under that name.
    torrent_builder::WriteTorrent(spec, patches / (volume.name + ".torrent"));
  }
  return volumes;
}

// from is a version name, or "unknown" for the whole version that a part of unknown
// version is given (a first install, a reinstall).
std::string UpdateXml(const Options& options, const Part& part, const std::string& from, int to,
                      const std::string& patchId, const std::vector<Volume>& volumes) {
  const std::string repository = options.serviceUrl + "/originals/";
  // The items stand next to each other: every child node of "content" is a volume.
  std::string items;
  for (const Volume& volume : volumes) {
    // Escaped twice for two readers: first as a URL path here, then as XML text where it is
    // inserted.
    const std::string url = options.serviceUrl + "/patches/" + EscapeUrlPath(volume.name);
    items += "<item patchid=\"" + XmlEscape(patchId) + "\"><name>" + XmlEscape(volume.name) + "</name><size>" +
             std::to_string(volume.size) + "</size><torrent>" + XmlEscape(url) + ".torrent</torrent>" +
             "<http name=\"127.0.0.1\">" + XmlEscape(url) + "</http><web_seeds><url threads=\"2\">" +
             XmlEscape(url) + "</url></web_seeds></item>";
  }
  // "latest" is 1 only when the package leads to the newest version: with three versions, the step
  // from 1 to 2 says 0 and the step from 2 to 3 says 1.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<patch>\r\n"
         "\t<target>" + part.name + "</target>\r\n"
         "\t<reference_repository>" + XmlEscape(repository) + "</reference_repository>\r\n"
         "\t<parts><part name=\"" + part.name + "\" latest=\"" + (to == options.versions ? "1" : "0") +
         "\"/></parts>\r\n"
         "\t<version_from>" + from + "</version_from>\r\n"
         "\t<version_to>" + VersionName(to) + "</version_to>\r\n"
         "\t<private_ptp_enabled>false</private_ptp_enabled>\r\n"
         "\t<content>" + items + "</content>\r\n</patch>\r\n";
}

// The service file entries of the files gone: a folder that only such a file kept
// ("legacy<n>") goes as a whole. Each entry once.
std::string Deletions(const Part& part, const std::function<bool(const GameFile&)>& gone) {
  // Holds the entries already written, since shortening a path to its folder can give the same
  // entry twice.
  std::set<std::string> entries;
  std::string deletions;
  for (const GameFile& file : part.files) {
    if (!gone(file)) continue;
    std::string entry = file.path;
    const auto slash = entry.find('/');
    // Only the legacy folders may go whole. The cache folder already holds the next version's
    // file, so there the single file is named.
    if (slash != std::string::npos && file.path.rfind("legacy", 0) == 0) entry = entry.substr(0, slash);
    // Entries use backslashes: "cache/stale1.tmp" becomes "cache\stale1.tmp", while
    // "legacy1/note.txt" was cut to "legacy1" before.
    std::replace(entry.begin(), entry.end(), '/', '\\');
    if (entries.insert(entry).second) deletions += "\t\t<file>" + XmlEscape(entry) + "</file>\r\n";
  }
  return deletions;
}

void WriteServiceFile(const fs::path& patch, const std::string& deletions) {
  // A step that deletes nothing gets no service file at all, as with the content part.
  if (deletions.empty()) return;
  WriteText(patch / "_service" / "service.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<patch_service_info>\r\n\t<files_to_delete>\r\n" +
                deletions + "\t</files_to_delete>\r\n</patch_service_info>\r\n");
}

// The launcher's preferences as it writes them itself (UTF-8, CR LF, tabs). A first
// install names no part's version (every part is then "unknown") and is in install mode.
std::string Preferences(const Options& options, const std::vector<Part>& parts, const std::string& updaterKey,
                        bool firstInstall) {
  std::string info;
  // Escapes the value but not the key, so a key must be a valid XML element name.
  const auto add = [&](const std::string& key, const std::string& value) {
    info += "\t<" + key + ">" + XmlEscape(value) + "</" + key + ">\r\n";
  };
  add("options", "default");
  add("launcher_transport", "3");
  if (firstInstall) {
    add("install_mode_enabled", "1");
  } else {
    // Version 1 is the tree that MakeSampleGame lays down as installed; the two must agree.
    for (const Part& part : parts) add(part.name + "_ver", VersionName(1));
  }
  add("supported_chains", "sd1");
  add("selected_target", "sd");
  add("lang", options.lang);
  add("supported_langs", options.lang);
  add("stats_service_url", options.serviceUrl + "/stats/");
  // Without updater modules there is no key, and the entry is left out rather than written empty.
  if (!updaterKey.empty()) add("updater_public_key", updaterKey);
  info += "\t<patch_info_urls>\r\n\t\t<item>" + XmlEscape(options.serviceUrl + "/patch_info") +
          "</item>\r\n\t</patch_info_urls>\r\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!--!!!DON'T EDIT, MOVE OR DELETE THIS FILE!!!-->\r\n"
         "<info version=\"3.1\">\r\n" + info + "</info>\r\n";
}

}  // namespace

void PackFolder(const Options& options, const fs::path& folder, const fs::path& archive) {
  // The archive path is made absolute because 7z runs inside folder.
  RunSevenZip(options, folder, fs::absolute(archive));
}

std::string VersionName(int number) { return "1.0.0." + std::to_string(number); }

const std::vector<std::string>& DiffMethods() {
  // MakeSampleGame picks by index, so reordering or adding a method changes which file gets which.
  static const std::vector<std::string> methods = {"bdiff", "rdiff", "rdiff512", "rdiff8192",
                                                   "xdiff", "xdiff512", "pnxfc"};
  return methods;
}

std::string EscapeUrlPath(const std::string& path) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // As an unsigned value, a byte from 0x80 up gives digit indexes from 0 to 15 instead of
    // negative ones. A space (0x20) becomes %20.
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += digits[u >> 4];
      out += digits[u & 15];
    }
  }
  return out;
}

std::uint32_t FileAdler32(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  Check(static_cast<bool>(in), "cannot read " + file.string());
  std::vector<char> buffer(kBlock);
  // Called without data, zlib returns the checksum's start value, which is 1, so an empty file
  // gives 00000001.
  uLong sum = adler32(0L, Z_NULL, 0);
  while (in) {
    // The last read usually comes up short and sets the stream to failed, yet its bytes count.
    // That is why gcount decides, not the stream's state.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0)
      sum = adler32(sum, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(in.gcount()));
  }
  return static_cast<std::uint32_t>(sum);
}

void MakeSampleGame(const Options& options) {
  // One step needs two versions.
  Check(options.versions >= 2, "at least two versions");
  Check(options.volumeSize >= 1024, "a volume of at least 1024 bytes");
  const std::vector<Part> parts = Parts(options.versions, options.clientProgram, options.changedFiles);
  updater_signing::KeyPair signing;
  // One key pair serves the whole run: it signs the modules and its public half goes into both
  // preference files. A new run makes a new pair, so modules and preferences from different runs
  // do not fit together.
  if (!options.updaterFolder.empty()) signing = updater_signing::MakeKeyPair();
  const fs::path repository = options.output / "repository";
  const fs::path expected = options.output / "expected";
  const fs::path work = options.output / "work";
  // Old output must go first: volumes left from an earlier run would match the package's name
  // prefix and end up in the new update.xml. Other entries of the output folder are left alone.
  fs::remove_all(repository);
  fs::remove_all(expected);
  fs::remove_all(work);
  fs::remove_all(options.output / "installed");
  fs::remove_all(options.output / "first_install");

  for (int n = 1; n <= options.versions; ++n) {
    // All parts of a version share this one tree, while the originals get a folder for each part.
    const fs::path tree = expected / VersionName(n);
    for (const Part& part : parts) {
      const fs::path originals = repository / "originals" / ("altv_" + VersionName(n) + "_" + PartTag(part, options.lang));
      std::string checkList;
      for (const GameFile& file : part.files) {
        if (!Holds(file, n)) continue;
        // The extra 1024 bytes keep a generated file from being empty even when options.size is 0.
        const auto baseSize = static_cast<std::uint64_t>(static_cast<double>(options.size) * file.share) + 1024;
        WriteGameFile(file, baseSize, n, tree / file.path);
        LinkOrCopy(tree / file.path, originals / file.path);
        // One line for each file: path, size and checksum, separated by tabs.
        checkList += file.path + "\t" + std::to_string(fs::file_size(tree / file.path)) + "\t" +
                     Hex8(FileAdler32(tree / file.path)) + "\r\n";
        torrent_builder::TorrentSpec spec;
        spec.file = originals / file.path;
        spec.webSeeds = {options.serviceUrl + "/originals/" +
                         EscapeUrlPath(originals.filename().string() + "/" + file.path)};
        torrent_builder::WriteTorrent(spec, originals / (file.path + ".torrent"));
      }
      // Lies beside the originals folder and not in it, because the ending is added to the
      // folder's own name.
      WriteText(originals.string() + ".filelist.txt", checkList);
    }
  }

  // Starts only when all trees are complete, since a step reads the trees of two versions.
  for (const Part& part : parts) {
    for (int from = 1; from < options.versions; ++from) {
      const int to = from + 1;
      const fs::path oldTree = expected / VersionName(from);
      const fs::path newTree = expected / VersionName(to);
      const std::string patchId = part.name + "_" + VersionName(from) + "_" + VersionName(to);
      const fs::path patch = work / patchId;
      std::size_t diffed = 0;
      // What the old version holds and the new one does not. With two versions that is the stale
      // and the legacy file of version 1.
      const std::string deletions =
          Deletions(part, [&](const GameFile& file) { return Holds(file, from) && !Holds(file, to); });
      for (const GameFile& file : part.files) {
        if (!Holds(file, to)) continue;
        const bool isNew = !Holds(file, from);
        // A file that is in both versions with the same bytes needs no place in the package.
        if (!isNew && !file.changes) continue;
        if (isNew || !file.diffed) {
          CopyFile(newTree / file.path, patch / file.path);
        } else {
          // Shifts by one method at each step. At the first step the client's seven standard
          // difference files, from bin/engine.dll to readme.txt, get the seven methods in order;
          // at the second step bin/engine.dll starts at "rdiff".
          const std::string& method = DiffMethods()[(diffed + static_cast<std::size_t>(from) - 1) % DiffMethods().size()];
          ++diffed;
          MakeDiff(options, method, oldTree / file.path, newTree / file.path, patch, file.path, work / "scratch");
        }
      }
      if (!options.updaterFolder.empty() && part.name == "client" && to == options.versions) {
        // Modules that run after the client's last step: each leaves its trace in the game folder.
        for (const char* variant : {"v2", "v6"}) {
          // variant + 1 skips the "v", so "v2" gives "qx_sample2_client_patch.so".
          const fs::path module = patch / (std::string("qx_sample") + (variant + 1) + "_client_patch.so");
          CopyFile(options.updaterFolder / (std::string("updater_") + variant + ".so"), module);
          // Comes after the copy and before the packing, so that the package holds the signed
          // module with its signature.
          updater_signing::SignFile(module, signing.privateKeyPem);
        }
      }
      WriteServiceFile(patch, deletions);
      const std::vector<Volume> volumes = MakePackage(options, patch, patchId + ".qxpkg", repository / "patches");
      // Named after the version the step starts from, which is the version an installed game
      // knows.
      WriteText(repository / "updates" / part.name / (VersionName(from) + ".xml"),
                UpdateXml(options, part, VersionName(from), to, patchId, volumes));
    }

    // A part whose version is unknown (a first install, or a part whose check gave up
    // on repairing it) gets its whole newest version: every file as it is, and what
    // any older version had that the newest has not deleted.
    const int newest = options.versions;
    const std::string wholeId = part.name + "_unknown_" + VersionName(newest);
    const fs::path whole = work / wholeId;
    fs::create_directories(whole);
    for (const GameFile& file : part.files) {
      // Full copies only, because a difference file needs a known old version to work on.
      if (Holds(file, newest)) CopyFile(expected / VersionName(newest) / file.path, whole / file.path);
    }
    // Looks back over all older versions, not just the last one: with three versions it names the
    // leftovers of versions 1 and 2, while the step from 2 to 3 names only those of 2.
    WriteServiceFile(whole, Deletions(part, [&](const GameFile& file) {
                       return file.firstVersion < newest && !Holds(file, newest);
                     }));
    const std::vector<Volume> volumes = MakePackage(options, whole, wholeId + ".qxpkg", repository / "patches");
    WriteText(repository / "updates" / part.name / (std::string(kUnknownVersion) + ".xml"),
              UpdateXml(options, part, kUnknownVersion, newest, wholeId, volumes));
    WriteText(repository / "updates" / part.name / "latest", VersionName(newest) + "\n");
  }
  fs::remove_all(work);

  const fs::path installed = options.output / "installed";
  fs::create_directories(installed);
  // A true copy and not links, so a test may change the installed game without touching the
  // expected tree.
  fs::copy(expected / VersionName(1), installed, fs::copy_options::recursive);
  WriteText(installed / "altv_launcher.cfg", Preferences(options, parts, signing.publicKeyBase64, false));
  // The only file in this folder, which WriteText creates.
  WriteText(options.output / "first_install" / "altv_launcher.cfg",
            Preferences(options, parts, signing.publicKeyBase64, true));
}

}  // namespace sample_game
