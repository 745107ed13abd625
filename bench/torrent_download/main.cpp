// Downloads one large package volume three ways, in the same run, each in a child
// process of its own: with the launcher's HTTP file helper, with the torrent
// session from the web seed alone, and from the web seed plus one loopback peer.
// Prints the throughputs, their ratios to the HTTP helper, the bytes that came from
// the web seed and from the peer, the CPU seconds per GiB and each downloading
// process's peak resident memory.
#include <algorithm>
#include <boost/process.hpp>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <libtorrent/torrent_status.hpp>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "App/TorrentSession.h"
#include "BenchArgs.h"
#include "BenchSupport.h"
#include "Http/qxHttpRequestFileHelper.h"
#include "Support/LargeFiles.h"
#include "Support/LoopbackPeer.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "Torrent/Torrents.h"
#include "TorrentBuilder.h"

namespace {

namespace bp = boost::process;
namespace lt = libtorrent;
using Clock = std::chrono::steady_clock;
constexpr std::int64_t kMiB = 1024 * 1024;

struct Options {
  std::int64_t sizeMiB = 512;
  int runs = 3;
  int seedCount = 1;
  std::int32_t pieceKiB = 0;
  bool peerTcp = false;
  bool peerOnly = false;
  std::int64_t serverRate = 0;  // bytes per second of each connection; 0: no limit
  std::filesystem::path dir;
};

Options ParseArgs(int argc, char** argv) {
  namespace po = bench::po;
  Options options;
  po::options_description description("Options");
  description.add_options()
    ("size-mib", po::value(&options.sizeMiB)->value_name("N")->default_value(options.sizeMiB), "size of the file in MiB")
    ("runs", po::value(&options.runs)->value_name("N")->default_value(options.runs), "downloads each way")
    ("seed-count", po::value(&options.seedCount)->value_name("1-5")->default_value(options.seedCount),
     "copies of the web seed the session connects to")
    ("piece-kib", po::value(&options.pieceKiB)->value_name("N"), "piece size in KiB (default: libtorrent's choice)")
    ("peer-tcp", po::bool_switch(&options.peerTcp), "connect to the peer over TCP instead of uTP")
    ("peer-only", po::bool_switch(&options.peerOnly), "no web seed in the peer's way")
    ("server-rate", po::value(&options.serverRate)->value_name("BYTES"),
     "the service sends each connection at most BYTES per second (its --rate)")
    ("dir", po::value<std::string>()->value_name("FOLDER")->notifier([&](const std::string& dir) { options.dir = dir; }),
     "work folder (default: a fresh temporary one)");
  bench::ParseCommandLine(argc, argv, description);
  return options;
}

// The process's peak resident memory in KiB.
std::int64_t PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The body bytes the service's requests from the first-th on asked of the file at path
// (each range as often as it was asked, whether or not all of it was sent).
std::int64_t AskedFor(const qx::test::UpdateServiceProcess& service, std::size_t first, const std::string& path,
                      std::int64_t size) {
  const auto requests = service.ReadRequests();
  std::int64_t bytes = 0;
  for (std::size_t i = first; i < requests.size(); ++i) {
    const auto& request = requests[i];
    if (request.method != "GET" || request.target.substr(0, request.target.find('?')) != path) continue;
    bytes += static_cast<std::int64_t>(bench::RangeBytes(request.range, static_cast<std::uint64_t>(size)));
  }
  return bytes;
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The child's side: one download, then "seconds peak_kib cpu_seconds payload_bytes"
// on standard output.
int RunChild(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 2; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  const std::string mode = argv[1];
  const std::string url = args["--url"];
  // An empty URL: the torrent has no web seed and comes from the peer alone.
  std::vector<qx::String> webSeeds;
  if (!url.empty()) webSeeds.emplace_back(url.c_str());
  const std::filesystem::path target = args["--target"];
  double seconds = -1;
  double cpu = 0;
  std::int64_t payload = 0;
  if (mode == "--child-http") {
    qx::http::http_request_file_helper helper;
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    if (helper.Start(url, qx::String(target.wstring()), std::stoll(args["--size"]), 0)) helper.wait(-1);
    if (!helper.getError()) seconds = Seconds(Clock::now() - start);
    cpu = CpuSeconds() - cpuStart;
    payload = std::stoll(args["--size"]);
  } else {
    qx::ptp::SessionOptions options;
    options.dht = options.localServiceDiscovery = options.upnp = options.natpmp = false;
    options.ssrfMitigation = false;
    options.listenAddress = "127.0.0.1";
    // The heap as the launcher keeps it for its session.
    options.beforeFirstSession = &qx::app::KeepFreedMemoryForTorrents;
    qx::ptp::Torrents torrents(options);
    torrents.Init(std::stoi(args["--port"]), false, 0);
    const auto start = Clock::now();
    const double cpuStart = CpuSeconds();
    const std::int32_t id = torrents.AddTorrent(qx::String(std::filesystem::path(args["--torrent"]).wstring()),
                                                qx::String(target.wstring()), L"", webSeeds,
                                                std::stoi(args["--seed-count"]));
    // The parent connects its peer once the torrent is there to be connected to.
    std::cout << "added" << std::endl;
    for (lt::torrent_status status; id != -1 && torrents.GetStatus(id, status);) {
      if (status.is_seeding) {
        seconds = Seconds(Clock::now() - start);
        cpu = CpuSeconds() - cpuStart;
        payload = status.total_payload_download;
        break;
      }
      if (status.errc) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      torrents.PopAlerts();
    }
    torrents.Shutdown();
  }
  std::cout << seconds << " " << PeakResidentKiB() << " " << cpu << " " << payload << std::endl;
  return seconds < 0 ? 1 : 0;
}

struct Result {
  double seconds = -1;
  std::int64_t peakKiB = -1;
  double cpuSeconds = 0;
  std::int64_t payload = 0;  // what the child received, web seed and peers together
};

// Runs a child; onAdded is called when a torrent child has added its torrent.
Result StartChild(const std::string& self, const std::vector<std::string>& args,
                  const std::function<void()>& onAdded = {}) {
  bp::ipstream out;
  bp::child child(self, args, bp::std_out > out);
  Result result;
  std::string line;
  while (std::getline(out, line) && line == "added") {
    if (onAdded) onAdded();
  }
  std::istringstream(line) >> result.seconds >> result.peakKiB >> result.cpuSeconds >> result.payload;
  child.wait();
  if (child.exit_code() != 0) result.seconds = -1;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]).rfind("--child-", 0) == 0) return RunChild(argc, argv);
  const Options options = ParseArgs(argc, argv);
  const std::int64_t size = options.sizeMiB * kMiB;
  std::unique_ptr<qx::test::TempDir> temp;
  std::filesystem::path work = options.dir;
  if (work.empty()) {
    temp = std::make_unique<qx::test::TempDir>();
    work = temp->Path();
  }
  std::filesystem::create_directories(work / "root" / "v");
  const auto source = work / "root" / "v" / "volume.qxpkg.001";
  const auto torrentFile = work / "volume.qxpkg.001.torrent";
  std::cout << "torrent_download: " << options.sizeMiB << " MiB over loopback, " << options.runs
            << " runs, web seed copies " << options.seedCount;
  if (options.serverRate > 0) std::cout << ", each connection at most " << options.serverRate << " bytes/s";
  std::cout << "\n";
  qx::test::WriteLargeFile(source, size);
  torrent_builder::TorrentSpec spec;
  spec.file = source;
  spec.pieceSize = options.pieceKiB * 1024;
  torrent_builder::WriteTorrent(spec, torrentFile);

  std::vector<std::string> serviceOptions;
  if (options.serverRate > 0) serviceOptions = {"--rate", std::to_string(options.serverRate)};
  qx::test::UpdateServiceProcess service(work / "root", serviceOptions);
  const std::string url = service.Url("/v/volume.qxpkg.001");
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  qx::test::LoopbackPeer::Options peerOptions;
  peerOptions.fingerprint = "-lt0D80-";
  peerOptions.outgoingUtp = !options.peerTcp;
  // The peer is another launcher that has the volume: its session runs with the
  // launcher's settings and has checked the file before it serves it (in seed
  // mode it would hash every piece on its first request, on the clock of the run).
  peerOptions.seed = false;
  peerOptions.launcherSettings = true;
  qx::test::LoopbackPeer peer(torrentFile, work / "root" / "v", peerOptions);
  if (!peer.WaitFor(lt::torrent_status::seeding, std::chrono::minutes(5))) {
    std::cerr << "the peer did not finish checking its volume\n";
    return 1;
  }

  const char* names[] = {"http helper", "web seed", options.peerOnly ? "peer alone" : "web seed + peer"};
  std::vector<double> rates[3];
  std::int64_t peaks[3] = {0, 0, 0};
  double cpuPerGiB[3] = {0, 0, 0};
  std::int64_t fromPeer[3] = {0, 0, 0};
  std::int64_t received[3] = {0, 0, 0};
  std::int64_t askedBytes[3] = {0, 0, 0};  // bytes the requests to the service asked for
  for (int run = 0; run < options.runs; ++run) {
    for (int turn = 0; turn < 3; ++turn) {
      // Rotate who goes first; let the page cache write back the last file first.
      const int mode = (turn + run) % 3;
      const auto target = work / ("download-" + std::to_string(mode) + ".bin");
      std::filesystem::remove(target);
      bp::system(bp::search_path("sync"));
      Result result;
      const std::int64_t peerUploadBefore = peer.Status().total_payload_upload;
      const std::size_t requestsBefore = service.ReadRequests().size();
      if (mode == 0) {
        result = StartChild(self, {"--child-http", "--url", url, "--target", target.string(), "--size",
                                   std::to_string(size)});
      } else {
        const std::uint16_t port = qx::test::FreeLoopbackPort();
        std::thread connector;
        std::atomic<bool> added{false};
        std::atomic<bool> finished{false};
        if (mode == 2) {
          // Once the child has its torrent, the peer connects to it, and knocks
          // again until the connection stands.
          connector = std::thread([&] {
            while (!finished.load() && !added.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto knocked = Clock::now();
            // A connection of an earlier run may linger: only a new one counts.
            std::set<std::uint16_t> before;
            for (const auto& p : peer.Peers()) before.insert(p.ip.port());
            const auto established = [&]() -> std::optional<lt::peer_info> {
              for (const auto& p : peer.Peers()) {
                const auto opening = p.flags & (lt::peer_info::connecting | lt::peer_info::handshake);
                if (!before.count(p.ip.port()) && !opening) return p;
              }
              return std::nullopt;
            };
            std::optional<lt::peer_info> connected;
            while (!finished.load() && !(connected = established())) {
              peer.ConnectTo(port);
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!connected) return;
            const auto since = Clock::now();
            const std::int64_t sent = peer.Status().total_payload_upload;
            std::int64_t last = sent;
            auto lastTime = since;
            while (!finished.load()) {
              lastTime = Clock::now();
              last = peer.Status().total_payload_upload;
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The transport the peer's connection took: a share taken over uTP is
            // bounded by uTP's own throughput, not by the session's picking.
            std::printf("  peer connected %.3f s after the torrent was added, over %s; then sent %.1f MiB/s\n",
                        Seconds(since - knocked), (connected->flags & lt::peer_info::utp_socket) ? "uTP" : "TCP",
                        static_cast<double>(last - sent) / kMiB / std::max(1e-3, Seconds(lastTime - since)));
          });
        }
        result = StartChild(self,
                            {"--child-torrent", "--url", mode == 2 && options.peerOnly ? "" : url, "--target", target.string(), "--torrent",
                             torrentFile.string(), "--port", std::to_string(port), "--seed-count",
                             std::to_string(options.seedCount)},
                            [&] { added = true; });
        finished = true;
        if (connector.joinable()) connector.join();
      }
      if (result.seconds <= 0 || !qx::test::SameFiles(source, target)) {
        std::cerr << names[mode] << ": download failed or differs from the source\n";
        return 1;
      }
      const double rate = static_cast<double>(options.sizeMiB) / result.seconds;
      rates[mode].push_back(rate);
      peaks[mode] = std::max(peaks[mode], result.peakKiB);
      const double cpu = result.cpuSeconds * 1024.0 / static_cast<double>(options.sizeMiB);
      cpuPerGiB[mode] += cpu / options.runs;
      // The peer's upload counter moves only while it serves this child.
      const std::int64_t peerBytes = mode == 2 ? peer.Status().total_payload_upload - peerUploadBefore : 0;
      fromPeer[mode] += peerBytes;
      received[mode] += result.payload;
      const std::int64_t asked = AskedFor(service, requestsBefore, "/v/volume.qxpkg.001", size);
      askedBytes[mode] += asked;
      std::printf("  run %d: %-16s %7.1f MiB/s  peak %6.1f MiB  cpu %5.2f s/GiB  web seed %6.1f MiB  peer %6.1f MiB  "
                  "asked of the service %6.1f MiB\n",
                  run + 1, names[mode], rate, static_cast<double>(result.peakKiB) / 1024.0, cpu,
                  mode == 0 ? 0.0 : static_cast<double>(result.payload - peerBytes) / kMiB,
                  static_cast<double>(peerBytes) / kMiB, static_cast<double>(asked) / kMiB);
      std::filesystem::remove(target);
    }
  }
  double medians[3];
  for (int mode = 0; mode < 3; ++mode) {
    std::sort(rates[mode].begin(), rates[mode].end());
    medians[mode] = rates[mode][rates[mode].size() / 2];
  }
  for (int mode = 0; mode < 3; ++mode) {
    const double peerShare = received[mode] > 0 ? static_cast<double>(fromPeer[mode]) / received[mode] : 0.0;
    std::printf("%-16s median %7.1f MiB/s, best %7.1f MiB/s, ratio to the http helper %.2f, cpu %.2f s/GiB, "
                "from the peer %.0f %%, asked of the service %+.1f %% beyond the file, peak resident memory %.1f MiB\n",
                names[mode], medians[mode], rates[mode].back(), medians[mode] / medians[0], cpuPerGiB[mode],
                peerShare * 100.0,
                (static_cast<double>(askedBytes[mode]) / static_cast<double>(size * options.runs) - 1) * 100.0,
                static_cast<double>(peaks[mode]) / 1024.0);
  }
  std::printf("goals: web seed >= 0.5 of the http helper; with the peer at least half of the bytes from the peer "
              "and no slower than the web seed alone; peak resident memory < 200 MiB\n");
  return 0;
}
