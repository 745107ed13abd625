/*
 * Builds torrents from a small volume in a temporary folder and parses them back with libtorrent,
 * so what is checked is what a client would read. Most tests fill a TorrentSpec, pass it to
 * BuildTorrent and load the returned bytes; the error tests expect BuildError instead. The last
 * test runs the command-line program and reads the file it wrote. The volume is written anew
 * before each test, and the expected hashes are worked out here from the same pattern bytes.
 */
#include "TorrentBuilder.h"

#include <gtest/gtest.h>

#include <boost/process.hpp>
#include <algorithm>
#include <string>

#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include "Support/PatternBytes.h"
#include "Support/TempDir.h"

namespace {

namespace lt = libtorrent;
using torrent_builder::TorrentSpec;

lt::torrent_info Load(const std::vector<char>& bytes) {
  // The from_span tag picks the constructor that parses a buffer. It throws on malformed data, so
  // a broken torrent fails the test right here.
  return lt::torrent_info(lt::span<char const>(bytes), lt::from_span);
}

class TorrentBuilderTest : public ::testing::Test {
 protected:
  // 307207 bytes are no multiple of the piece size: at 65536 they make four full pieces and a last
  // one of 45063 bytes, so the short last piece is covered too.
  void SetUp() override { dir.WriteFile("volume.qxpkg.001", qx::test::PatternBytes(300 * 1024 + 7)); }
  std::filesystem::path Volume() const { return dir.Path() / "volume.qxpkg.001"; }

  qx::test::TempDir dir;
};

TEST_F(TorrentBuilderTest, OneFileWithItsWebSeeds) {
  TorrentSpec spec{Volume(), {"http://127.0.0.1:1/a/volume.qxpkg.001", "http://127.0.0.1:2/b/volume.qxpkg.001"}, 65536};
  const lt::torrent_info info = Load(torrent_builder::BuildTorrent(spec));
  ASSERT_EQ(info.num_files(), 1);
  EXPECT_EQ(info.files().file_path(lt::file_index_t{0}), "volume.qxpkg.001");
  EXPECT_EQ(info.total_size(), 300 * 1024 + 7);
  EXPECT_EQ(info.piece_length(), 65536);
  ASSERT_EQ(info.web_seeds().size(), 2u);
  EXPECT_EQ(info.web_seeds()[0].url, spec.webSeeds[0]);
  EXPECT_EQ(info.web_seeds()[1].url, spec.webSeeds[1]);
  EXPECT_TRUE(info.info_hashes().has_v1());
  EXPECT_FALSE(info.info_hashes().has_v2());
}

TEST_F(TorrentBuilderTest, HybridOnRequest) {
  // The fourth value asks for v2 hashes beside the v1 ones; the first test leaves it out and
  // expects v1 alone.
  TorrentSpec spec{Volume(), {}, 0, true};
  const lt::torrent_info info = Load(torrent_builder::BuildTorrent(spec));
  EXPECT_TRUE(info.info_hashes().has_v1());
  EXPECT_TRUE(info.info_hashes().has_v2());
  EXPECT_TRUE(info.web_seeds().empty());
}

// Torrents that disagree with their volume: the length declared, and pieces hashed
// from the volume's bytes with zeros past its end (or from other bytes), so that a
// web seed of the right volume passes exactly the pieces it holds.
TEST_F(TorrentBuilderTest, TorrentsThatDisagreeWithTheirVolume) {
  const std::int64_t size = 300 * 1024 + 7;
  const std::string content = qx::test::PatternBytes(static_cast<std::size_t>(size));
  const struct {
    const char* label;
    std::int64_t declared;
    std::int32_t pieceSize;
    bool otherBytes;
  } cases[] = {
      {"one piece short", size - 65536, 65536, false},
      {"one piece long", size + 65536, 65536, false},
      {"16 MiB", 16 * 1024 * 1024, 65536, false},
      // Past 32 bits; the zero pieces are hashed once.
      {"4 GiB and more", (std::int64_t{4} << 30) + 5, 4 * 1024 * 1024, false},
      {"other bytes", size, 65536, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TorrentSpec spec{Volume(), {"http://127.0.0.1:1/v"}, c.pieceSize};
    spec.declaredSize = c.declared;
    spec.otherBytes = c.otherBytes;
    const lt::torrent_info info = Load(torrent_builder::BuildTorrent(spec));
    EXPECT_EQ(info.total_size(), c.declared);
    EXPECT_EQ(info.piece_length(), c.pieceSize);
    ASSERT_EQ(info.web_seeds().size(), 1u);
    // The first pieces and the last one tell the shape; the ones between are alike.
    for (const int index : {0, 1, info.num_pieces() - 1}) {
      const lt::piece_index_t piece{index};
      // Widened before multiplying: in the 4 GiB case the last index is 1024, and 1024 * 4194304
      // is 2^32, too much for an int.
      const std::int64_t start = std::int64_t{index} * c.pieceSize;
      std::string bytes(static_cast<std::size_t>(info.piece_size(piece)), '\0');
      // A piece that starts past the volume's end stays all zeros. Without this check, replace
      // would throw out_of_range for a start beyond the content.
      if (start < size) {
        // Only the part the volume holds is copied. In the 4 GiB case piece 0 has 4194304 bytes,
        // of which the first 307207 come from the content and the rest stay zero.
        const auto readable = std::min<std::int64_t>(size - start, static_cast<std::int64_t>(bytes.size()));
        bytes.replace(0, static_cast<std::size_t>(readable), content, static_cast<std::size_t>(start),
                      static_cast<std::size_t>(readable));
      }
      const lt::sha1_hash right = lt::hasher(bytes.data(), static_cast<int>(bytes.size())).final();
      if (c.otherBytes) {
        EXPECT_NE(info.hash_for_piece(piece), right) << index;
      } else {
        EXPECT_EQ(info.hash_for_piece(piece), right) << index;
      }
    }
  }
  // A declared size that differs from the volume goes with v1 torrents only; for a hybrid even one
  // byte more is refused.
  TorrentSpec hybrid{Volume(), {}, 65536, true};
  hybrid.declaredSize = size + 1;
  EXPECT_THROW(torrent_builder::BuildTorrent(hybrid), torrent_builder::BuildError);
}

// An unreadable input and an output path whose folders don't exist are reported by the same
// exception type.
TEST_F(TorrentBuilderTest, MissingFileIsAnError) {
  TorrentSpec absent;
  absent.file = dir.Path() / "absent";
  EXPECT_THROW(torrent_builder::BuildTorrent(absent), torrent_builder::BuildError);
  TorrentSpec present;
  present.file = Volume();
  EXPECT_THROW(torrent_builder::WriteTorrent(present, dir.Path() / "no" / "such" / "folder.torrent"),
               torrent_builder::BuildError);
}

TEST_F(TorrentBuilderTest, TheProgramWritesTheSameTorrent) {
  namespace bp = boost::process;
  const auto output = dir.Path() / "out.torrent";
  const int rc = bp::system(QX_MAKE_TORRENT_PATH, Volume().string(), "--web-seed", "http://127.0.0.1:1/v",
                            "--piece-size", "32768", "--output", output.string(), bp::std_out > bp::null);
  ASSERT_EQ(rc, 0);
  const lt::torrent_info info(output.string());
  EXPECT_EQ(info.piece_length(), 32768);
  ASSERT_EQ(info.web_seeds().size(), 1u);
  EXPECT_EQ(info.web_seeds()[0].url, "http://127.0.0.1:1/v");
  // Exit codes tell the failures apart: 1 when the named file can't be built from, 2 when no file
  // is named at all.
  EXPECT_EQ(bp::system(QX_MAKE_TORRENT_PATH, (dir.Path() / "absent").string(), bp::std_err > bp::null), 1);
  EXPECT_EQ(bp::system(QX_MAKE_TORRENT_PATH, bp::std_err > bp::null), 2);
}

}  // namespace
