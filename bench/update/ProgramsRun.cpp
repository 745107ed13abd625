/*
 * Does the update with separate command-line programs and books their times under the launcher's
 * stages. RunPrograms calls the steps of Programs in a fixed order, as each works on what the one
 * before left in the work folder: answers, downloads, unpacked packages, rebuilt files, and last a
 * game copy that receives them. The steps add times, peak memory and counts to one shared
 * ProgramsRun. A program that fails does not stop the run: the first failure is kept and the later
 * steps go on, while an exception skips the remaining steps.
 */
#include "ProgramsRun.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "BenchSupport.h"
#include "Platform/Text.h"

namespace bench_update {

namespace fs = std::filesystem;
using bench::RunProgram;
using bench::Wide;

namespace {

// The program that rebuilds a file from the old one and a difference file of the method.
std::vector<std::wstring> DiffProgram(const std::string& method, const std::wstring& old, const std::wstring& diff,
                                      const std::wstring& out) {
  // The raised memory limit lets zstd decode with the large window that a big old file can need.
  if (method == "bdiff") return {L"zstd", L"-q", L"-f", L"-d", L"--memory=2048MB", L"--patch-from=" + old, diff, L"-o", out};
  // A prefix test, so it takes rdiff, rdiff512 and rdiff8192 alike; the patch command needs no
  // block size.
  if (method.rfind("rdiff", 0) == 0) return {L"rdiff", L"patch", old, diff, out};
  if (method == "xdiff") return {L"xdelta3", L"-q", L"-W16777216", L"-f", L"-B67108864", L"-d", L"-s", old, diff, out};
  // As xdiff, but with a source buffer of 512 MiB instead of 64 MiB.
  if (method == "xdiff512") return {L"xdelta3", L"-q", L"-W16777216", L"-f", L"-B536870912", L"-d", L"-s", old, diff, out};
  return {L"cp", diff, out};  // pnxfc: the file itself
}

// "<name>.<8 hex digits>.<method>": the name of the rebuilt file, the method and
// the rebuilt file's Adler-32.
bool ParseDiffName(const std::string& name, std::string& target, std::string& method, std::uint32_t& sum) {
  // The order does not matter: the tail is compared with its dot up to the end of the name, so
  // ".rdiff" does not match a name ending in ".rdiff512".
  static const char* const kMethods[] = {"bdiff", "rdiff", "rdiff512", "rdiff8192", "xdiff", "xdiff512", "pnxfc"};
  for (const char* m : kMethods) {
    const std::string tail = "." + std::string(m);
    // Besides the tail there must be a dot, 8 digits and at least one character of name.
    // "a.0000ABCD.xdiff" has 16 characters and a tail of 6, and 16 > 15 passes; the target is "a".
    if (name.size() <= tail.size() + 9 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0) continue;
    const std::string rest = name.substr(0, name.size() - tail.size());
    if (rest[rest.size() - 9] != '.' ||
        rest.find_first_not_of("0123456789ABCDEFabcdef", rest.size() - 8) != std::string::npos)
      continue;
    target = rest.substr(0, rest.size() - 9);
    method = m;
    sum = static_cast<std::uint32_t>(std::strtoul(rest.substr(rest.size() - 8).c_str(), nullptr, 16));
    return true;
  }
  return false;
}

// Keeps a reference to the run it fills, so the ProgramsRun must outlive it.
class Programs {
 public:
  Programs(ProgramsRun& run, const fs::path& work) : pvt_run(run), pvt_work(work) {}

  // One curl for every answer, over one connection.
  std::vector<AnsweredVolume> Ask(const std::vector<std::string>& queries, const qx::test::UpdateServiceProcess& service) {
    // With --fail an HTTP error gives a nonzero exit code, which pvt_Take records, instead of an
    // error page saved as an answer.
    std::vector<std::wstring> curl = {L"curl", L"-s", L"-S", L"--fail"};
    std::vector<fs::path> answers;
    for (const std::string& query : queries) {
      answers.push_back(pvt_work / "answers" / ("answer" + std::to_string(answers.size()) + ".xml"));
      curl.insert(curl.end(), {L"-o", Wide(answers.back()), qx::platform::FromUtf8(service.Url(query))});
    }
    // Must come before curl runs, which does not create the folders of its -o paths by itself.
    fs::create_directories(pvt_work / "answers");
    bench::FlushDirtyPages();
    double seconds = 0;
    pvt_Take(seconds, RunProgram(curl), "curl (the update queries)");
    // Kept apart from the download stage, whose time is that of the volumes alone.
    pvt_run.querySeconds += seconds;
    return AnsweredVolumes(answers);
  }

  // One curl for every volume, over one connection.
  void Download(const std::vector<AnsweredVolume>& volumes) {
    const fs::path downloads = pvt_work / "downloads";
    fs::create_directories(downloads);
    std::vector<std::wstring> curl = {L"curl", L"-s", L"-S", L"--fail"};
    for (const AnsweredVolume& volume : volumes)
      curl.insert(curl.end(), {L"-o", Wide(downloads / volume.name), qx::platform::FromUtf8(volume.url)});
    bench::FlushDirtyPages();
    pvt_Take(pvt_run.stageSeconds[kDownload], RunProgram(curl), "curl");
    for (const AnsweredVolume& volume : volumes) {
      // A volume that did not arrive is listed with size 0, so that it shows in the counts and
      // file_size does not throw.
      const std::uint64_t size = fs::exists(downloads / volume.name) ? fs::file_size(downloads / volume.name) : 0;
      pvt_run.work.volumes[volume.name] = size;
      pvt_run.work.fetchedBytes += size;
    }
  }

  // 7z x for each package, from its first volume.
  void Unpack(const std::vector<AnsweredVolume>& volumes) {
    std::map<std::string, std::string> firstVolumes;
    for (const AnsweredVolume& volume : volumes) {
      auto [at, added] = firstVolumes.emplace(volume.package, volume.name);
      // The answers may list volumes in any order; the smallest name is taken as the first. This
      // relies on numbers of equal width, as in ".001" before ".002".
      if (!added) at->second = std::min(at->second, volume.name);
    }
    for (const auto& [package, first] : firstVolumes) {
      bench::FlushDirtyPages();
      pvt_Take(pvt_run.stageSeconds[kUnpack],
               RunProgram({L"7z", L"x", L"-y", L"-bd", L"-o" + Wide(pvt_work / "unpacked" / package),
                           Wide(pvt_work / "downloads" / first)}),
               "7z x");
    }
    // When nothing was extracted the folder may be missing, and the iterator below would throw.
    if (!fs::exists(pvt_work / "unpacked")) return;
    for (const auto& entry : fs::recursive_directory_iterator(pvt_work / "unpacked")) {
      if (!entry.is_regular_file()) continue;
      ++pvt_run.work.unpackedFiles;
      pvt_run.work.unpackedBytes += entry.file_size();
    }
  }

  // The matching program for every difference file, from the old file of a copy of
  // the game (made before the timing starts, as the launcher's game is). Then the
  // Adler-32 of every rebuilt file (adler32_files, one run for all), each against the
  // sum its difference file's name gives, as the launcher checks each file it
  // rebuilds; then every rebuilt file and every new file of the packages is moved over
  // the game copy's, as the launcher puts its files in place.
  void Rebuild(const fs::path& oldTree, const fs::path& newTree) {
    // Neither the copy of the game nor the search for files is timed: the install stage grows only
    // through pvt_Take and pvt_Move.
    const fs::path unpacked = pvt_work / "unpacked";
    const fs::path game = pvt_work / "game";
    fs::copy(oldTree, game, fs::copy_options::recursive);
    std::vector<fs::path> diffs;
    if (fs::exists(unpacked))
      for (const auto& entry : fs::recursive_directory_iterator(unpacked))
        if (entry.is_regular_file()) diffs.push_back(entry.path());
    // Directory iteration has no set order; sorting makes the programs run in the same order each
    // time.
    std::sort(diffs.begin(), diffs.end());
    bench::FlushDirtyPages();
    std::map<std::string, std::uint32_t> sums;  // rebuilt file -> the sum its name gives
    std::vector<std::pair<fs::path, fs::path>> moves;  // what goes over which file of the game
    for (const fs::path& diff : diffs) {
      std::string target;
      std::string method;
      std::uint32_t sum = 0;
      // The first folder below unpacked is the package: "p1/data/a.pak" gives "p1". It is cut off
      // below to get the path within the game.
      const fs::path package = fs::relative(diff, unpacked).begin()->string();
      if (!ParseDiffName(diff.filename().string(), target, method, sum)) {
        moves.emplace_back(diff, game / fs::relative(diff, unpacked / package));
        continue;
      }
      // "p1/data/a.pak.0000ABCD.bdiff" becomes "data/a.pak", which names the old file, the rebuilt
      // one and the expected one in their trees.
      const fs::path relative = fs::relative(diff.parent_path(), unpacked / package) / target;
      // Written outside the game copy, since the program reads the old file while it writes the
      // new one.
      const fs::path out = pvt_work / "rebuilt" / relative;
      fs::create_directories(out.parent_path());
      pvt_Take(pvt_run.stageSeconds[kInstall],
               RunProgram(DiffProgram(method, Wide(game / relative), Wide(diff), Wide(out))),
               method + " " + relative.string());
      ++pvt_run.work.diffs;
      // The key is the very path given to adler32_files, so that its output lines can be looked up
      // by it.
      sums[out.string()] = sum;
      moves.emplace_back(out, game / relative);
      // Compared with the new tree outside the measured time, and only until a first failure is
      // recorded.
      if (pvt_run.failure.empty() && !bench::SameFile(out, newTree / relative))
        pvt_run.failure = method + " rebuilt " + relative.string() + " wrongly";
    }
    // The sums come before the moves, which take the rebuilt files away from the paths to be
    // summed.
    pvt_CheckSums(sums);
    pvt_Move(moves);
  }

 private:
  // Times add up in the given counter, while the peak is the largest of any single program. Only
  // the first failure is kept, as later ones may just follow from it.
  void pvt_Take(double& seconds, const bench::ProgramRun& program, const std::string& what) {
    seconds += program.seconds;
    pvt_run.peakBytes = std::max(pvt_run.peakBytes, program.peakBytes);
    if (program.exitCode != 0 && pvt_run.failure.empty()) pvt_run.failure = what + " failed: " + program.errors;
  }

  // Each file renamed over the game's (or into a new folder of it), timed with the install.
  void pvt_Move(const std::vector<std::pair<fs::path, fs::path>>& moves) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [from, to] : moves) {
      std::error_code error;
      fs::create_directories(to.parent_path(), error);
      // This overwrites the error of create_directories; if the folder could not be made, the
      // rename fails and reports it. The error_code form keeps one failed move from ending the
      // loop.
      fs::rename(from, to, error);
      if (error && pvt_run.failure.empty()) pvt_run.failure = "cannot move " + from.string() + ": " + error.message();
      if (!error) ++pvt_run.movedFiles;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pvt_run.moveSeconds += seconds;
    // The same seconds go into both figures: moveSeconds is a part of the install stage, not an
    // addition to it.
    pvt_run.stageSeconds[kInstall] += seconds;
  }

  void pvt_CheckSums(const std::map<std::string, std::uint32_t>& sums) {
    if (sums.empty()) return;
    std::vector<std::wstring> adler = {qx::platform::FromUtf8(QX_ADLER32_FILES_PATH)};
    for (const auto& [path, sum] : sums) adler.push_back(qx::platform::FromUtf8(path));
    const bench::ProgramRun summed = RunProgram(adler, true);
    pvt_Take(pvt_run.stageSeconds[kInstall], summed, "adler32_files");
    std::istringstream lines(summed.output);
    std::size_t checked = 0;
    for (std::string line; std::getline(lines, line);) {
      const std::size_t space = line.find(' ');
      // A result line is 8 hex digits, a space and the path, so the first space is at index 8.
      // Lines of another form are skipped. Spaces in the path do no harm, as only the first one
      // splits the line.
      if (space != 8) continue;
      const auto expected = sums.find(line.substr(space + 1));
      if (expected == sums.end()) continue;
      ++checked;
      const auto sum = static_cast<std::uint32_t>(std::strtoul(line.substr(0, 8).c_str(), nullptr, 16));
      if (sum != expected->second && pvt_run.failure.empty())
        pvt_run.failure = "the Adler-32 of " + expected->first + " is not the one its difference file names";
    }
    pvt_run.summedFiles += checked;
    // Catches files left without a result line: with 5 sums expected and 4 lines matched, the run
    // fails even if those 4 agree.
    if (checked != sums.size() && pvt_run.failure.empty()) pvt_run.failure = "adler32_files did not sum every file";
  }

  ProgramsRun& pvt_run;
  fs::path pvt_work;
};

}  // namespace

ProgramsRun RunPrograms(const std::vector<std::string>& queries, const qx::test::UpdateServiceProcess& service,
                        const fs::path& oldTree, const fs::path& newTree, const fs::path& work) {
  ProgramsRun run;
  // Leftovers would be counted as this run's work, since Unpack and Rebuild take whatever lies in
  // the unpacked folder.
  fs::remove_all(work);
  const std::size_t before = service.ReadRequests().size();
  Programs programs(run, work);
  try {
    const std::vector<AnsweredVolume> volumes = programs.Ask(queries, service);
    programs.Download(volumes);
    programs.Unpack(volumes);
    programs.Rebuild(oldTree, newTree);
  } catch (const std::exception& e) {
    // An earlier program failure is the likelier cause of the exception, so it is not replaced.
    if (run.failure.empty()) run.failure = e.what();
  }
  const Requests requests = service.ReadRequests();
  // Only requests made since the count was taken are looked at; min keeps the start within the
  // list if it is now shorter.
  run.connections = MostConnectionsAtOnce(
      Requests(requests.begin() + static_cast<std::ptrdiff_t>(std::min(before, requests.size())), requests.end()));
  return run;
}

}  // namespace bench_update
