#pragma once
// Torrent tests against a real swarm on 127.0.0.1: the package volumes served by
// the local update service as web seeds, their torrent files, a torrent session of
// the test's own with nothing that reaches beyond the machine, and alerts kept as
// they come.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "Config/PreferencesTestSupport.h"
#include "Support/LoopbackPeer.h"
#include "Support/PatternBytes.h"
#include "Support/LoopbackSessionOptions.h"
#include "Support/WaitFor.h"
#include "Torrent/Torrents.h"
#include "TorrentBuilder.h"

namespace qx::test {

// Base: the preferences fixture (the process's preferences, or a test's own).
template <typename Base>
class TorrentSessionTestOn : public Base {
 protected:
  // Bounds a broken run only: a loopback transfer on a busy machine can be slow.
  static constexpr auto kTimeout = std::chrono::seconds(60);

  void SetUp() override {
    Base::SetUp();
    std::filesystem::create_directories(Root() / "v");
    std::filesystem::create_directories(this->dir.Path() / "torrents");
  }

  void TearDown() override {
    Torrents().Shutdown();
    Base::TearDown();
  }

  ptp::Torrents& Torrents() { return pvt_session; }
  std::filesystem::path Root() const { return this->dir.Path() / "root"; }
  std::filesystem::path Volume(const std::string& name) const { return Root() / "v" / name; }
  std::filesystem::path TorrentOf(const std::string& name) const {
    return this->dir.Path() / "torrents" / (name + ".torrent");
  }
  static String Wide(const std::filesystem::path& path) { return String(path.wstring()); }

  // A volume in the served folder and its torrent (web seeds come with AddTorrent).
  std::string MakeVolume(const std::string& name, std::size_t size, std::int32_t pieceSize = 65536,
                         std::uint32_t seed = 7) {
    const std::string content = PatternBytes(size, seed);
    std::ofstream(Volume(name), std::ios::binary).write(content.data(), static_cast<std::streamsize>(size));
    torrent_builder::WriteTorrent({Volume(name), {}, pieceSize}, TorrentOf(name));
    return content;
  }

  // The session keeps its settings from one start to the next, the rate limit too:
  // as the download action does, every start sets its own (none).
  std::uint16_t StartSession(bool forbidUpload) {
    port = FreeLoopbackPort();
    EXPECT_TRUE(Torrents().Init(port, forbidUpload, 0));
    EXPECT_TRUE(Torrents().SetDownloadRateLimit(0));
    return port;
  }

  // Takes the session's alerts into the kept list until one satisfies the test.
  bool WaitForAlert(const std::function<bool(const ptp::TorrentAlert&)>& wanted,
                    std::chrono::milliseconds timeout = kTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t seen = 0;
    for (;;) {
      for (; seen < alerts.size(); ++seen) {
        if (wanted(alerts[seen])) return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      const auto more = Torrents().PopAlerts();
      alerts.insert(alerts.end(), more.begin(), more.end());
      if (more.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  template <typename AlertType>
  bool WaitFor(std::int32_t id, std::chrono::milliseconds timeout = kTimeout) {
    return WaitForAlert([id](const ptp::TorrentAlert& a) { return a.Is<AlertType>() && a.torrent == id; }, timeout);
  }

  bool WaitUntilComplete(std::int32_t id) {
    return ::qx::test::WaitFor([this, id] {
      libtorrent::torrent_status status;
      return Torrents().GetStatus(id, status) && status.is_seeding;
    }, kTimeout);
  }

  static std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::uint16_t port = 0;
  std::vector<ptp::TorrentAlert> alerts;

 private:
  ptp::Torrents pvt_session{LoopbackSessionOptions()};
};

using TorrentSessionTest = TorrentSessionTestOn<PreferencesTest>;

// A peer that holds the whole file and whose id says it is a static seed.
inline LoopbackPeer::Options StaticSeed() {
  LoopbackPeer::Options options;
  options.fingerprint = "-lt0D80-";
  return options;
}

// A peer that wants the file and has nothing of it.
inline LoopbackPeer::Options Leecher() {
  LoopbackPeer::Options options;
  options.seed = false;
  return options;
}

}  // namespace qx::test
