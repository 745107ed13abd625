// The least a program can do to get the Adler-32 of files: reads each file named
// on standard input (one path a line) in 2 MiB chunks and folds it into zlib's
// adler32; prints how many files and bytes it read.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main() {
  std::vector<unsigned char> buffer(2u << 20);
  unsigned long long bytes = 0;
  unsigned long files = 0;
  unsigned long mix = 0;
  for (std::string path; std::getline(std::cin, path);) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(path.c_str());
      return 1;
    }
    uLong sum = adler32(0L, Z_NULL, 0);
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got < 0) {
        std::perror(path.c_str());
        return 1;
      }
      if (got == 0) break;
      sum = adler32_z(sum, buffer.data(), static_cast<size_t>(got));
      bytes += static_cast<unsigned long long>(got);
    }
    ::close(fd);
    mix ^= sum;
    ++files;
  }
  std::printf("%lu files, %llu bytes, %08lx\n", files, bytes, mix);
  return 0;
}
