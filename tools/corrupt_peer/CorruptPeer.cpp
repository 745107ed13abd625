#include "CorruptPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <libtorrent/torrent_info.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corrupt_peer {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kProtocol[] = "BitTorrent protocol";
constexpr std::uint32_t kLargestBlock = 128 * 1024;
enum Message : std::uint8_t { kUnchoke = 1, kBitfield = 5, kRequest = 6, kPiece = 7 };

void PutU32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint32_t GetU32(const std::string& in, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t n = 0; n < 4; ++n) value = (value << 8) | static_cast<std::uint8_t>(in[at + n]);
  return value;
}

long Number(const std::string& option, const std::string& text, long low, long high) {
  std::size_t used = 0;
  long value = 0;
  try {
    value = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < low || value > high)
    throw std::invalid_argument(option + " takes a number from " + std::to_string(low) + " to " +
                                std::to_string(high));
  return value;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A connection to 127.0.0.1:port, or -1 when nothing answers within the time.
int Connect(std::uint16_t port, std::chrono::milliseconds within) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  pollfd wait{fd, POLLOUT, 0};
  int error = 0;
  socklen_t size = sizeof error;
  if (::poll(&wait, 1, static_cast<int>(within.count())) != 1 ||
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends everything before the deadline; false when the connection went or the time ran out.
bool SendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{fd, POLLOUT, 0};
    if (::poll(&wait, 1, static_cast<int>(left)) != 1) return false;
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// A connection to one torrent: what came and is not handled yet.
struct Connection {
  int fd = -1;
  std::size_t torrent = 0;
  std::string in;
  bool handshaken = false;
};

// Handles what came on the connection: a wrong block for every request. False when
// the connection is over.
bool Answer(Connection& connection, const Torrent& torrent, const std::string& volume, Clock::time_point deadline,
            int& blocks) {
  char buffer[65536];
  const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  std::string& in = connection.in;
  in.append(buffer, static_cast<std::size_t>(n));
  if (!connection.handshaken) {
    if (in.size() < 68) return true;
    in.erase(0, 68);
    connection.handshaken = true;
  }
  while (in.size() >= 4) {
    const std::uint32_t length = GetU32(in, 0);
    if (length > kLargestBlock + 16) return false;
    if (in.size() < 4 + length) break;
    if (length == 13 && static_cast<std::uint8_t>(in[4]) == kRequest) {
      const std::string block = WrongBlock(torrent, volume, GetU32(in, 5), GetU32(in, 9), GetU32(in, 13));
      if (block.empty() || !SendAll(connection.fd, block, deadline)) return false;
      ++blocks;
    }
    in.erase(0, 4 + length);
  }
  return true;
}

// Serves the connections until the deadline; the blocks sent.
int Serve(std::vector<Connection>& connections, const std::vector<Torrent>& torrents,
          const std::vector<std::string>& volumes, Clock::time_point deadline) {
  int blocks = 0;
  for (;;) {
    std::vector<pollfd> waits;
    for (const Connection& connection : connections)
      if (connection.fd >= 0) waits.push_back({connection.fd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (waits.empty() || left <= 0) return blocks;
    if (::poll(waits.data(), waits.size(), static_cast<int>(left)) <= 0) return blocks;
    for (const pollfd& wait : waits) {
      if (wait.revents == 0) continue;
      for (Connection& connection : connections) {
        if (connection.fd != wait.fd) continue;
        if (!Answer(connection, torrents[connection.torrent], volumes[connection.torrent], deadline, blocks)) {
          ::close(connection.fd);
          connection.fd = -1;
        }
      }
    }
  }
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      options.help = true;
      continue;
    }
    if (i + 1 >= args.size()) throw std::invalid_argument(arg + ": unknown, or its value is missing");
    const std::string& value = args[++i];
    if (arg == "--port") {
      options.port = static_cast<std::uint16_t>(Number(arg, value, 1, 65535));
    } else if (arg == "--torrent") {
      options.torrents.emplace_back(value);
    } else if (arg == "--hold-ms") {
      options.hold = std::chrono::milliseconds(Number(arg, value, 10, 60000));
    } else if (arg == "--seconds") {
      options.limit = std::chrono::seconds(Number(arg, value, 1, 600));
    } else if (arg == "--connections") {
      options.connections = static_cast<int>(Number(arg, value, 1, 100000));
    } else {
      throw std::invalid_argument(arg + ": unknown");
    }
  }
  if (!options.help && (options.port == 0 || options.torrents.empty()))
    throw std::invalid_argument("--port and at least one --torrent are needed");
  return options;
}

std::string OptionsHelp() {
  return "corrupt_peer --port PORT --torrent FILE [--torrent FILE ...] [--hold-ms 300] [--seconds 60]\n"
         "             [--connections 1000]\n"
         "Joins each of the torrents of the BitTorrent client on 127.0.0.1:PORT, offers every\n"
         "piece and answers every request with the block asked for, one byte flipped. The\n"
         "volume is the torrent file's path without \".torrent\". Each round of connections (one\n"
         "per torrent) lasts --hold-ms; the next round comes from new local ports. Stops after\n"
         "--seconds or --connections, whichever comes first, and prints its totals.\n";
}

Torrent LoadTorrent(const std::filesystem::path& torrentFile) {
  lt::error_code error;
  const lt::torrent_info info(torrentFile.string(), error);
  if (error) throw std::runtime_error("cannot load " + torrentFile.string() + ": " + error.message());
  if (!info.info_hashes().has_v1()) throw std::runtime_error(torrentFile.string() + " has no v1 info-hash");
  Torrent torrent;
  torrent.infoHash = info.info_hashes().v1.to_string();
  torrent.pieceLength = info.piece_length();
  torrent.size = info.total_size();
  torrent.pieces = info.num_pieces();
  torrent.volume = torrentFile;
  torrent.volume.replace_extension();
  return torrent;
}

std::string Greeting(const Torrent& torrent, const std::string& peerId) {
  std::string out;
  out.push_back(static_cast<char>(sizeof kProtocol - 1));
  out += kProtocol;
  out.append(8, '\0');
  out += torrent.infoHash;
  out += peerId;
  std::string bits((static_cast<std::size_t>(torrent.pieces) + 7) / 8, '\xff');
  if (const int spare = static_cast<int>(bits.size()) * 8 - torrent.pieces; spare > 0 && !bits.empty())
    bits.back() = static_cast<char>(0xff << spare);
  PutU32(out, static_cast<std::uint32_t>(1 + bits.size()));
  out.push_back(static_cast<char>(kBitfield));
  out += bits;
  PutU32(out, 1);
  out.push_back(static_cast<char>(kUnchoke));
  return out;
}

std::string WrongBlock(const Torrent& torrent, const std::string& volumeBytes, std::uint32_t piece,
                       std::uint32_t begin, std::uint32_t length) {
  const std::int64_t offset = static_cast<std::int64_t>(piece) * torrent.pieceLength + begin;
  if (static_cast<int>(piece) >= torrent.pieces || length == 0 || length > kLargestBlock ||
      begin + static_cast<std::int64_t>(length) > torrent.pieceLength ||
      offset + length > static_cast<std::int64_t>(volumeBytes.size()))
    return {};
  std::string out;
  PutU32(out, 9 + length);
  out.push_back(static_cast<char>(kPiece));
  PutU32(out, piece);
  PutU32(out, begin);
  const std::size_t at = out.size();
  out.append(volumeBytes, static_cast<std::size_t>(offset), length);
  out[at + length / 2] = static_cast<char>(out[at + length / 2] ^ 0x01);
  return out;
}

Totals Run(const Options& options) {
  std::vector<Torrent> torrents;
  std::vector<std::string> volumes;
  for (const auto& file : options.torrents) {
    torrents.push_back(LoadTorrent(file));
    volumes.push_back(ReadFile(torrents.back().volume));
    if (static_cast<std::int64_t>(volumes.back().size()) != torrents.back().size)
      throw std::runtime_error(torrents.back().volume.string() + " is not the torrent's size");
  }
  std::mt19937 random(std::random_device{}());
  Totals totals;
  const Clock::time_point end = Clock::now() + options.limit;
  // Every round joins each torrent on a new connection, from a new local port.
  while (Clock::now() < end && totals.connections < options.connections) {
    const Clock::time_point next = std::min(end, Clock::now() + options.hold);
    std::vector<Connection> connections;
    for (std::size_t which = 0; which < torrents.size() && totals.connections < options.connections; ++which) {
      const int fd = Connect(options.port, options.hold);
      if (fd < 0) continue;
      ++totals.connections;
      std::string peerId = "-CP0100-";
      while (peerId.size() < 20) peerId.push_back(static_cast<char>('a' + random() % 26));
      if (!SendAll(fd, Greeting(torrents[which], peerId), next)) {
        ::close(fd);
        continue;
      }
      connections.push_back({fd, which, {}, false});
    }
    totals.blocks += Serve(connections, torrents, volumes, next);
    for (const Connection& connection : connections)
      if (connection.fd >= 0) ::close(connection.fd);
    std::this_thread::sleep_until(next);
  }
  return totals;
}

}  // namespace corrupt_peer
