// Downloads a large file from the local update service with the file helper and
// with the curl program, in the same run, and prints both throughputs and their
// ratio; then drops a download half-way and resumes it, and prints how much was
// fetched twice.
#include <algorithm>
#include <boost/process.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "Http/qxHttpRequestFileHelper.h"
#include "Support/LargeFiles.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

namespace bp = boost::process;
using Clock = std::chrono::steady_clock;
// Kept as a 64-bit signed integer so that sizes multiplied by it, such as 1024 * 1048576 =
// 1073741824, stay in 64-bit arithmetic.
constexpr std::int64_t kMiB = 1024 * 1024;

// The initial values here double as the command-line defaults, since ParseArgs passes each member
// to default_value, so a default is changed in this one place.
struct Options {
  std::int64_t sizeMiB = 1024;
  int runs = 5;
  std::string curl = "curl";
};

// The options library writes through pointers into the local struct, which therefore has to be
// alive while ParseCommandLine runs; the filled struct is returned afterwards.
Options ParseArgs(int argc, char** argv) {
  Options options;
  bench::po::options_description description("Options");
  description.add_options()
    ("size-mib", bench::po::value(&options.sizeMiB)->value_name("N")->default_value(options.sizeMiB), "size of the file in MiB")
    ("runs", bench::po::value(&options.runs)->value_name("N")->default_value(options.runs), "downloads each way")
    ("curl", bench::po::value(&options.curl)->value_name("PROGRAM")->default_value(options.curl), "the curl program");
  bench::ParseCommandLine(argc, argv, description);
  return options;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds of one curl -o download; negative when curl failed.
double RunCurl(const std::string& curl, const std::string& url, const std::filesystem::path& target) {
  // Removed before the clock starts, so that deleting an old download is not timed. A missing file
  // is no error here.
  std::filesystem::remove(target);
  const auto start = Clock::now();
  // The time includes starting the process. The arguments go to curl directly, without a shell, so
  // the path and URL need no quoting.
  const int rc = bp::system(bp::search_path(curl), "-s", "-o", target.string(), url);
  const double took = Seconds(Clock::now() - start);
  return rc == 0 ? took : -1;
}

// An empty error means success. The seconds are set for a failed transfer too, so callers must
// test the error and not the time.
struct HelperRun {
  double seconds = -1;
  std::string error;
  qx::http::ResponseInfo info;
};

// With fresh false, the partial file of an earlier call stays in place for the helper to continue
// from; the resume test at the end of main depends on this.
HelperRun RunHelper(const std::string& url, const std::filesystem::path& target, std::int64_t size, bool fresh) {
  if (fresh) std::filesystem::remove(target);
  HelperRun run;
  qx::http::http_request_file_helper helper;
  const auto start = Clock::now();
  if (helper.Start(url, qx::String(target.wstring()), size, 0)) helper.wait(-1);
  run.seconds = Seconds(Clock::now() - start);
  if (const auto error = helper.getError()) run.error = qx::String(error->GetDetail()).ToUtf8();
  // Read after failures as well, because the resume test needs the byte count of the transfer that
  // was dropped.
  helper.getTransferInfo(run.info);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseArgs(argc, argv);
  const std::int64_t size = options.sizeMiB * kMiB;
  qx::test::TempDir dir;
  // Only this subfolder is handed to the service; the two downloads are written beside it, outside
  // the served tree.
  std::filesystem::create_directory(dir.Path() / "root");
  const auto source = dir.Path() / "root" / "volume.bin";
  const auto byCurl = dir.Path() / "curl.bin";
  const auto byHelper = dir.Path() / "helper.bin";
  std::cout << "http_download: " << options.sizeMiB << " MiB over loopback, best of " << options.runs << " runs\n";
  qx::test::WriteLargeFile(source, size);

  std::vector<double> curlRates;
  std::vector<double> helperRates;
  {
    // The block limits this service's lifetime, so that it is gone before the resume test starts
    // another one on the same folder with a drop setting.
    qx::test::UpdateServiceProcess service(dir.Path() / "root");
    const std::string url = service.Url("/volume.bin");
    // One untimed round of each warms the page cache and the file system, so
    // that neither side pays for the first use.
    RunCurl(options.curl, url, byCurl);
    RunHelper(url, byHelper, size, true);
    for (int i = 0; i < options.runs; ++i) {
      // Alternate who goes first, and let the page cache write back the last
      // file before each download, so that neither pays for the other's writes.
      double curlSeconds = 0;
      HelperRun helper;
      for (int turn = 0; turn < 2; ++turn) {
        // Even runs start with curl, odd ones with the helper. For i = 1, turn 0 gives true ==
        // false, so the helper goes first, and turn 1 gives false == false, so curl follows.
        const bool curlTurn = (turn == 0) == (i % 2 == 0);
        std::filesystem::remove(curlTurn ? byCurl : byHelper);
        bp::system(bp::search_path("sync"));
        if (curlTurn) {
          curlSeconds = RunCurl(options.curl, url, byCurl);
        } else {
          helper = RunHelper(url, byHelper, size, true);
        }
      }
      // The two sides report failure differently, curl by a negative time and the helper by its
      // text. Checking here also keeps a negative time out of the rates below.
      if (curlSeconds < 0 || !helper.error.empty()) {
        std::cerr << "download failed: curl " << curlSeconds << " s, helper \"" << helper.error << "\"\n";
        return 1;
      }
      const double curlRate = static_cast<double>(options.sizeMiB) / curlSeconds;
      const double helperRate = static_cast<double>(options.sizeMiB) / helper.seconds;
      std::printf("  run %d: curl %.0f MiB/s, helper %.0f MiB/s\n", i + 1, curlRate, helperRate);
      curlRates.push_back(curlRate);
      helperRates.push_back(helperRate);
    }
    // Compares what the last run left, as each turn deletes the previous download. curl without
    // its fail option exits with 0 even on an HTTP error status, so its exit code alone does not
    // prove the content.
    if (!qx::test::SameFiles(source, byHelper) || !qx::test::SameFiles(source, byCurl)) {
      std::cerr << "downloaded files differ from the source\n";
      return 1;
    }
  }
  // Ascending rates put the fastest run last. The median is the element at half the count: index 2
  // of 5 runs, and the upper of the two middle ones for an even count.
  std::sort(curlRates.begin(), curlRates.end());
  std::sort(helperRates.begin(), helperRates.end());
  const double curlBest = curlRates.back();
  const double helperBest = helperRates.back();
  const double curlMedian = curlRates[curlRates.size() / 2];
  const double helperMedian = helperRates[helperRates.size() / 2];
  std::printf("curl -o:     best %.0f MiB/s, median %.0f MiB/s\n", curlBest, curlMedian);
  std::printf("file helper: best %.0f MiB/s, median %.0f MiB/s\n", helperBest, helperMedian);
  std::printf("ratio helper/curl: %.3f of the bests, %.3f of the medians (goal >= 0.9)\n", helperBest / curlBest,
              helperMedian / curlMedian);

  // Resume after a drop half-way.
  {
    // This service is told to drop after half the size, 536870912 bytes for the default 1024 MiB.
    qx::test::UpdateServiceProcess service(dir.Path() / "root", {"--drop-after", std::to_string(size / 2)});
    const std::string url = service.Url("/volume.bin");
    // This transfer is expected to end in an error, so its text is printed below and not treated
    // as a failure.
    const HelperRun dropped = RunHelper(url, byHelper, size, true);
    const std::int64_t kept = static_cast<std::int64_t>(std::filesystem::file_size(byHelper));
    const HelperRun resumed = RunHelper(url, byHelper, size, false);
    // Anything above the file size was fetched twice: 512 MiB and then 513 MiB for a 1024 MiB file
    // would make 1 MiB.
    const std::int64_t fetched = dropped.info.received + resumed.info.received;
    const bool same = resumed.error.empty() && qx::test::SameFiles(source, byHelper);
    std::printf("resume after a drop at 50%%: first transfer \"%s\", kept %lld bytes, resumed %s; fetched %lld bytes "
                "for %lld, %lld fetched twice (goal < 1 MiB), file %s\n",
                dropped.error.c_str(), static_cast<long long>(kept), resumed.error.empty() ? "ok" : resumed.error.c_str(),
                static_cast<long long>(fetched), static_cast<long long>(size), static_cast<long long>(fetched - size),
                same ? "identical" : "DIFFERENT");
    // Only a failed resume or a differing file changes the exit code; the bytes fetched twice,
    // like the speed ratios, are just printed beside their goals.
    if (!same) return 1;
  }
  return 0;
}
