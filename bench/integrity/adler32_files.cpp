// The least a program can do to get the Adler-32 of files: reads each file named
// on standard input (one path a line), or on its command line, in 2 MiB chunks and
// folds it into zlib's adler32; prints how many files and bytes it read. Files named
// on the command line get a line each too: the sum and the path.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

// False (with the reason printed) when the file cannot be read.
bool SumFile(const std::string& path, std::vector<unsigned char>& buffer, uLong& sum, unsigned long long& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path.c_str());
    return false;
  }
  sum = adler32(0L, Z_NULL, 0);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      std::perror(path.c_str());
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    sum = adler32_z(sum, buffer.data(), static_cast<size_t>(got));
    bytes += static_cast<unsigned long long>(got);
  }
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<unsigned char> buffer(2u << 20);
  unsigned long long bytes = 0;
  unsigned long files = 0;
  unsigned long mix = 0;
  const bool named = argc > 1;
  int next = 1;
  for (std::string path;;) {
    if (named) {
      if (next >= argc) break;
      path = argv[next++];
    } else if (!std::getline(std::cin, path)) {
      break;
    }
    uLong sum = 0;
    if (!SumFile(path, buffer, sum, bytes)) return 1;
    if (named) std::printf("%08lx %s\n", sum, path.c_str());
    mix ^= sum;
    ++files;
  }
  std::printf("%lu files, %llu bytes, %08lx\n", files, bytes, mix);
  return 0;
}
