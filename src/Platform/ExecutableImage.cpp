/*
 * Judges a file by reading its headers, without running or loading it, and answers with a
 * description of the first problem found or an empty string. Both public functions share one
 * routine that opens the file, insists on a regular one with content, and picks a check by its
 * first bytes. Only when a program is asked for are execute permission required and "#!" scripts
 * accepted. The size taken from fstat is the bound against which the later checks measure offsets.
 */
#include "Platform/ExecutableImage.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/Text.h"
#include "Platform/UniqueFd.h"

namespace qx::platform {
namespace {

#if defined(__LP64__)
using ElfHeader = Elf64_Ehdr;
using ProgramHeader = Elf64_Phdr;
constexpr unsigned char kOwnClass = ELFCLASS64;
#else
using ElfHeader = Elf32_Ehdr;
using ProgramHeader = Elf32_Phdr;
constexpr unsigned char kOwnClass = ELFCLASS32;
#endif

// The longest "#!" line the kernel reads.
constexpr std::size_t kLongestScriptLine = 256;

std::string SystemText(int error) { return std::strerror(error); }

// Fills the whole buffer or fails. pread may return fewer bytes than asked, so it loops from where
// it stopped; reaching the end of the file early counts as failure.
bool ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Whether [offset, offset + length) lies inside a file of the size, without overflow.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // The first test keeps the subtraction from wrapping below zero. With size 100, offset 90 and
  // length 20, 20 exceeds the 10 bytes left and the range is refused.
  return offset <= size && length <= size - offset;
}

// Expects the caller to have seen "#!" already, so the scan starts at index 2. For "#! /bin/sh -e"
// with a newline, it skips the space and stops at the next one, leaving "/bin/sh".
std::string ScriptProblem(int fd, std::uint64_t size) {
  char line[kLongestScriptLine + 1] = {};
  const std::size_t length = size < kLongestScriptLine ? static_cast<std::size_t>(size) : kLongestScriptLine;
  if (!ReadAt(fd, line, length, 0)) return "cannot be read";
  std::size_t at = 2;
  while (at < length && (line[at] == ' ' || line[at] == '\t')) ++at;
  std::size_t end = at;
  while (end < length && line[end] != ' ' && line[end] != '\t' && line[end] != '\n') ++end;
  // The name must be ended by a blank or newline within the bytes read; otherwise it may have been
  // cut off. A file holding just "#!/bin/sh" without a newline is therefore refused.
  if (end == at || end == length) return "a script without a whole \"#!\" line";
  const std::string interpreter(line + at, end - at);
  if (::access(interpreter.c_str(), X_OK) != 0) {
    return "its interpreter " + interpreter + " cannot be run: " + SystemText(errno);
  }
  return std::string();
}

std::string ElfProblem(int fd, std::uint64_t size) {
  ElfHeader header{};
  if (size < sizeof header || !ReadAt(fd, &header, sizeof header, 0)) return "shorter than an ELF header";
  // The class byte sits at the same place in both ELF layouts, so it is tested before fields such
  // as e_phoff, whose position and width differ between them.
  if (header.e_ident[EI_CLASS] != kOwnClass) return "an ELF image of another class";
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN) return "an ELF file that is neither a program nor a library";
  if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0) return "an ELF image without program headers";
  const std::uint64_t tableSize = std::uint64_t{header.e_phnum} * sizeof(ProgramHeader);
  if (!Inside(header.e_phoff, tableSize, size)) return "truncated: its program headers lie past its end";
  // An offset of 0 means the image has no section header table, which is allowed.
  if (header.e_shoff != 0 && !Inside(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize, size)) {
    return "truncated: its section headers lie past its end";
  }
  std::vector<ProgramHeader> table(header.e_phnum);
  if (!ReadAt(fd, table.data(), static_cast<std::size_t>(tableSize), header.e_phoff)) return "cannot be read";
  for (const ProgramHeader& segment : table) {
    // The size in the file is what counts: p_memsz may be larger, as the rest is zero-filled
    // memory.
    if ((segment.p_type == PT_LOAD || segment.p_type == PT_INTERP) && !Inside(segment.p_offset, segment.p_filesz, size)) {
      return "truncated: a segment lies past its end";
    }
  }
  return std::string();
}

std::string ImageProblem(const std::wstring& path, bool program) {
  const std::string name = ToSystemBytes(path);
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before the regular-file
  // test could refuse it.
  const UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.IsValid()) return "cannot be opened: " + SystemText(errno);
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return "cannot be read: " + SystemText(errno);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  if (program && ::access(name.c_str(), X_OK) != 0) return "not runnable: " + SystemText(errno);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size == 0) return "empty";
  char magic[SELFMAG] = {};
  // A file shorter than the ELF magic is read only as far as it goes, so a tiny one is reported by
  // its kind, not as unreadable.
  const std::size_t known = size < SELFMAG ? static_cast<std::size_t>(size) : SELFMAG;
  if (!ReadAt(fd.Get(), magic, known, 0)) return "cannot be read";
  if (program && known >= 2 && magic[0] == '#' && magic[1] == '!') return ScriptProblem(fd.Get(), size);
  if (known < SELFMAG || std::memcmp(magic, ELFMAG, SELFMAG) != 0) {
    return program ? "neither an ELF image nor a script" : "not an ELF image";
  }
  return ElfProblem(fd.Get(), size);
}

}  // namespace

std::string ExecutableImageProblem(const std::wstring& path) { return ImageProblem(path, true); }

std::string LoadableImageProblem(const std::wstring& path) { return ImageProblem(path, false); }

}  // namespace qx::platform
