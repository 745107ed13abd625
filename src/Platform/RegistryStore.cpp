/*
 * Keeps a tree of keys and typed values in one text file, parsed afresh for an operation and
 * dropped from memory afterwards. The key and value methods normalise the key path, then hand a
 * lambda to WithStore, which takes the lock, parses the file, runs the lambda on the Document and
 * writes the result back only if the lambda set its changed flag. A Document is a flat list of
 * full key paths in which AddKeyWithParents also gives the parents their own entries; lookups and
 * listings rely on that. Serialise and Parse must stay in step, since what one writes the other
 * has to read.
 */
#include "Platform/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "Platform/Errors.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"
#include "Platform/Text.h"
#include "Platform/UniqueFd.h"

namespace qx::platform {
namespace {

// Parse does not check this line: it stands before the first key, so it is skipped like other text
// outside a key.
constexpr const char* kHeader = "Windows Registry Editor Version 5.00";

struct Value {
  std::wstring name;
  RegistryValue value;
};

// One key under its full path, not just its last name. Nesting is not stored; IsBelow works it out
// from the paths.
struct Key {
  std::wstring path;
  std::vector<Value> values;
};

using Document = std::vector<Key>;

// Lets a work lambda set the error and fail in a single return expression.
bool FailStoreCall(std::uint32_t code) {
  SetLastError(code);
  return false;
}

std::wstring Folded(const std::wstring& text) {
  std::wstring folded = text;
  ToLowerInPlace(folded);
  return folded;
}

// The lengths are compared first, so the two lowercase copies are made only for names of equal
// length.
bool SameName(const std::wstring& a, const std::wstring& b) { return a.size() == b.size() && Folded(a) == Folded(b); }

// Backslashes at either end dropped, runs of them made one.
std::wstring NormalKey(const std::wstring& key) {
  std::wstring normal;
  for (wchar_t c : key) {
    // Drops leading and repeated backslashes, so at most one is left at the end for the loop
    // below: "\A\\B\" becomes "A\B\" here and "A\B" after it.
    if (c == L'\\' && (normal.empty() || normal.back() == L'\\')) continue;
    normal.push_back(c);
  }
  while (!normal.empty() && normal.back() == L'\\') normal.pop_back();
  return normal;
}

// Whether the key lies below the parent (any depth), and the first name below it.
bool IsBelow(const std::wstring& key, const std::wstring& parent, std::wstring* child = nullptr) {
  // The backslash test keeps "Software2" from counting as a key below "Software"; the length test
  // demands at least one character after the backslash.
  if (key.size() <= parent.size() + 1 || key[parent.size()] != L'\\') return false;
  if (!SameName(key.substr(0, parent.size()), parent)) return false;
  if (child) {
    const std::wstring rest = key.substr(parent.size() + 1);
    *child = rest.substr(0, rest.find(L'\\'));
  }
  return true;
}

// Returns a pointer into the vector, so it holds only until a key is added or erased. Look the key
// up again after AddKeyWithParents.
Key* FindKey(Document& document, const std::wstring& path) {
  for (Key& key : document) {
    if (SameName(key.path, path)) return &key;
  }
  return nullptr;
}

Value* FindValue(Key& key, const std::wstring& name) {
  for (Value& value : key.values) {
    if (SameName(value.name, name)) return &value;
  }
  return nullptr;
}

// Expects a path from NormalKey. For "A\B\C" the cuts at 1, 3 and npos give "A", "A\B" and the
// whole path, so parents are added before their children and existing keys keep their entry and
// spelling.
void AddKeyWithParents(Document& document, const std::wstring& path) {
  std::size_t cut = 0;
  do {
    cut = path.find(L'\\', cut + 1);
    const std::wstring prefix = path.substr(0, cut);
    if (!FindKey(document, prefix)) document.push_back(Key{prefix, {}});
  } while (cut != std::wstring::npos);
}

// Text form.

std::string Quoted(const std::wstring& text) {
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    // Escaping single bytes works on UTF-8, because the bytes of a multi-byte character are all
    // 0x80 or above and never equal a backslash or a quote.
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string HexBytes(const std::vector<std::uint8_t>& data) {
  std::string out;
  char digits[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    if (i != 0) out.push_back(',');
    out += digits;
  }
  return out;
}

// A string that a quoted form can carry: no control characters, ends with its only zero.
bool PlainString(const RegistryValue& value, std::wstring& text) {
  if (value.type != kRegString || value.data.size() < 2 || value.data.size() % 2 != 0) return false;
  if (!value.ToString(text)) return false;
  if (std::any_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20; })) return false;
  // The quoted form must give back the very same bytes. A string stored as 41 00 without its
  // terminating zero reads as "A" but would come back as 41 00 00 00, so it is written as
  // hex(1):41,00 instead.
  return RegistryValue::FromString(text).data == value.data;
}

std::string ValueText(const RegistryValue& value) {
  std::wstring text;
  if (PlainString(value, text)) return Quoted(text);
  if (value.type == kRegDword && value.data.size() == 4) {
    // The top byte is made unsigned before its shift, because 0x80 or more shifted by 24 does not
    // fit a signed int. The bytes 1a 00 00 00 give dword:0000001a.
    const std::uint32_t n = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                            (static_cast<std::uint32_t>(value.data[3]) << 24);
    char digits[16];
    std::snprintf(digits, sizeof digits, "dword:%08x", n);
    return digits;
  }
  if (value.type == kRegBinary) return "hex:" + HexBytes(value.data);
  char head[24];
  // The general form carries the type number in hex, so strings that are not plain and numbers
  // that are not four bytes long keep both type and bytes.
  std::snprintf(head, sizeof head, "hex(%x):", value.type);
  return head + HexBytes(value.data);
}

std::string Serialise(const Document& document) {
  std::string out = std::string(kHeader) + "\n";
  for (const Key& key : document) {
    // Key paths are written without escapes, unlike quoted names, and Parse takes them raw between
    // the brackets.
    out += "\n[" + ToUtf8(key.path) + "]\n";
    for (const Value& value : key.values) {
      out += value.name.empty() ? std::string("@") : Quoted(value.name);
      out += "=" + ValueText(value.value) + "\n";
    }
  }
  return out;
}

// Reads a quoted text at pos (just after the opening quote); pos ends after the closing one.
bool ParseQuoted(const std::string& line, std::size_t& pos, std::wstring& text) {
  std::string bytes;
  while (pos < line.size()) {
    char c = line[pos++];
    if (c == '"') {
      text = FromUtf8(bytes);
      return true;
    }
    if (c == '\\') {
      if (pos >= line.size()) return false;
      // The byte after a backslash is taken as it stands, so an escaped quote does not end the
      // text.
      c = line[pos++];
    }
    bytes.push_back(c);
  }
  return false;
}

// Empty text is valid and yields no bytes, which is how a binary value without data comes back. An
// empty item between two commas, as in "01,,02", fails the whole value.
bool ParseHex(const std::string& text, std::vector<std::uint8_t>& data) {
  data.clear();
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    if (item.empty() && items.eof()) break;
    char* end = nullptr;
    const unsigned long byte = std::strtoul(item.c_str(), &end, 16);
    if (item.empty() || *end != '\0' || byte > 0xFF) return false;
    data.push_back(static_cast<std::uint8_t>(byte));
  }
  return true;
}

bool ParseValue(const std::string& text, RegistryValue& value) {
  if (!text.empty() && text[0] == '"') {
    std::size_t pos = 1;
    std::wstring content;
    // Text after the closing quote makes the value unreadable, so it is refused rather than cut
    // off.
    if (!ParseQuoted(text, pos, content) || pos != text.size()) return false;
    value = RegistryValue::FromString(content);
    return true;
  }
  if (text.rfind("dword:", 0) == 0) {
    const std::string digits = text.substr(6);
    char* end = nullptr;
    const unsigned long long n = std::strtoull(digits.c_str(), &end, 16);
    // Parsing into 64 bits lets a number too large for the type be noticed: dword:100000000 is
    // refused instead of wrapping to 0.
    if (digits.empty() || *end != '\0' || n > 0xFFFFFFFFull) return false;
    value = RegistryValue::FromDword(static_cast<std::uint32_t>(n));
    return true;
  }
  if (text.rfind("hex:", 0) == 0) {
    value.type = kRegBinary;
    return ParseHex(text.substr(4), value.data);
  }
  if (text.rfind("hex(", 0) == 0) {
    const std::size_t close = text.find("):");
    if (close == std::string::npos) return false;
    char* end = nullptr;
    const std::string number = text.substr(4, close - 4);
    const unsigned long type = std::strtoul(number.c_str(), &end, 16);
    if (number.empty() || *end != '\0') return false;
    value.type = static_cast<std::uint32_t>(type);
    return ParseHex(text.substr(close + 2), value.data);
  }
  return false;
}

// Lines that cannot be read are skipped; the rest of the store stays usable.
Document Parse(const std::string& bytes) {
  Document document;
  Key* current = nullptr;
  std::stringstream lines(bytes);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      const std::wstring path = NormalKey(FromUtf8(line.substr(1, line.size() - 2)));
      // Cleared before the path is checked, so values under a heading with an empty path are
      // skipped and do not land in the key before it.
      current = nullptr;
      if (path.empty()) continue;
      AddKeyWithParents(document, path);
      // Looked up only after the parents are added, since adding keys may move the vector's
      // elements.
      current = FindKey(document, path);
      continue;
    }
    if (!current) continue;
    std::wstring name;
    std::size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      pos = 1;
      if (!ParseQuoted(line, pos, name)) continue;
    } else {
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') continue;
    RegistryValue value;
    if (!ParseValue(line.substr(pos + 1), value)) continue;
    // A name that occurs twice in a key keeps its first place and spelling but takes the last
    // value, so names stay unique within a key.
    if (Value* existing = FindValue(*current, name)) {
      existing->value = value;
    } else {
      current->values.push_back(Value{name, value});
    }
  }
  return document;
}

// Files.

std::string ParentFolder(const std::string& path) {
  // "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".".
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool MakeFolders(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? true : FailStoreCall(ERROR_PATH_NOT_FOUND);
  const std::string parent = ParentFolder(folder);
  // The root and "." are their own parents, which ends the recursion.
  if (parent != folder && !MakeFolders(parent)) return false;
  // EEXIST counts as success because another process may have made the folder since the stat
  // above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

// Holds the exclusive lock for as long as pvt_fd stays open. The constructor reports failure only
// through Held and the last error. The lock is on a sibling file because a write replaces the
// store file itself, and a lock on the replaced file would not stop those who open the new one.
class StoreLock {
 public:
  StoreLock(const std::string& path, bool create) {
    // A user whose home is not known has no store.
    if (path.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return;
    }
    if (create && !MakeFolders(ParentFolder(path))) return;
    pvt_fd = OpenLockFile(path + ".lock", File::Access::Read, 0600);
    if (!pvt_fd.IsValid()) return;
    // Waits without a time limit while another holder has the lock; a signal only restarts the
    // wait.
    while (::flock(pvt_fd.Get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno(errno);
      pvt_fd.Reset();
      return;
    }
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  bool Held() const { return pvt_fd.IsValid(); }

 private:
  UniqueFd pvt_fd;
};

bool ReadBytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsValid()) {
    // A store that was never written reads as empty text, which Parse turns into an empty
    // document.
    if (errno == ENOENT) return true;
    SetLastErrorFromErrno(errno);
    return false;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// The name is fixed, so RemoveStaleTemporary can find what WriteDocument left behind; use it only
// under the lock.
std::string TempPathOf(const std::string& path) { return path + ".tmp"; }

bool WriteDocument(const std::string& path, const Document& document) {
  const std::string text = Serialise(document);
  const std::string temp = TempPathOf(path);
  ::unlink(temp.c_str());  // a leftover of a crashed writer; we hold the lock
  return ReplaceFile(FromSystemBytes(path), FromSystemBytes(temp), text.data(), text.size());
}

// Runs the work on the store under its lock; a work that reports a change has the
// store written back. A read of a store whose folder was never made sees an empty
// store and creates nothing.
template <typename Work>
bool WithStore(const std::string& path, bool write, Work&& work) {
  // The work must not call another method on the same store: flock treats a second open of the
  // lock file as another holder, so the call would wait for itself.
  const StoreLock lock(path, write);
  if (!lock.Held()) {
    // Relies on the last error the failed lock left. An empty path takes this way too, so reads
    // then find nothing while writes fail.
    if (!write && (GetLastError() == ERROR_PATH_NOT_FOUND || GetLastError() == ERROR_FILE_NOT_FOUND)) {
      Document empty;
      bool changed = false;
      return work(empty, changed);
    }
    return false;
  }
  std::string bytes;
  if (!ReadBytes(path, bytes)) return false;
  Document document = Parse(bytes);
  bool changed = false;
  // A failing work leaves the file untouched, whatever it did to the document.
  if (!work(document, changed)) return false;
  return !changed || WriteDocument(path, document);
}

// An empty result means failure with the error set; a key of only backslashes ends up here as
// well.
std::wstring ValidKey(const std::wstring& key) {
  const std::wstring normal = NormalKey(key);
  if (normal.empty()) SetLastError(ERROR_INVALID_PARAMETER);
  return normal;
}

}  // namespace

// "Hi" becomes 48 00 69 00 00 00. PlainString compares against this exact layout.
RegistryValue RegistryValue::FromString(const std::wstring& text) {
  RegistryValue value;
  value.type = kRegString;
  const std::string bytes = ToUtf16LeBytes(text);
  value.data.assign(bytes.begin(), bytes.end());
  value.data.push_back(0);
  value.data.push_back(0);
  return value;
}

// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
RegistryValue RegistryValue::FromDword(std::uint32_t number) {
  RegistryValue value;
  value.type = kRegDword;
  for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<std::uint8_t>(number >> shift));
  return value;
}

bool RegistryValue::ToString(std::wstring& text) const {
  if (type != kRegString) return false;
  std::u16string units;
  // A missing terminator is accepted, and an odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  text = FromUtf16(units);
  return true;
}

RegistryStore::RegistryStore() : pvt_path(DefaultPath()) {}

RegistryStore::RegistryStore(std::string path) : pvt_path(std::move(path)) {}

std::string RegistryStore::DefaultPath() {
  const char* file = std::getenv("QX_REGISTRY_FILE");
  // A variable set to nothing counts as unset.
  if (file && *file) return file;
  const std::wstring folder = GetUserConfigFolder();
  return folder.empty() ? std::string() : ToSystemBytes(folder) + "/QuorvexNet/registry.reg";
}

std::string RegistryStore::RemoveStaleTemporary() const {
  // A store whose folder was never made has nothing beside it, and gets no folder.
  const StoreLock lock(pvt_path, false);
  if (!lock.Held()) return std::string();
  const std::string temp = TempPathOf(pvt_path);
  struct stat st {};
  // lstat looks at a link itself, so a link fails the plain file test and stays. A failed unlink
  // also returns an empty path.
  if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::unlink(temp.c_str()) != 0) return std::string();
  return temp;
}

bool RegistryStore::KeyExists(const std::wstring& key) const {
  const std::wstring path = ValidKey(key);
  if (path.empty()) return false;
  return WithStore(pvt_path, false, [&](Document& document, bool&) {
    return FindKey(document, path) ? true : FailStoreCall(ERROR_FILE_NOT_FOUND);
  });
}

bool RegistryStore::CreateKey(const std::wstring& key) const {
  const std::wstring path = ValidKey(key);
  if (path.empty()) return false;
  return WithStore(pvt_path, true, [&](Document& document, bool& changed) {
    // An existing key is left as it is, and the file is not rewritten.
    changed = FindKey(document, path) == nullptr;
    if (changed) AddKeyWithParents(document, path);
    return true;
  });
}

bool RegistryStore::DeleteKey(const std::wstring& key) const {
  const std::wstring path = ValidKey(key);
  if (path.empty()) return false;
  return WithStore(pvt_path, true, [&](Document& document, bool& changed) {
    if (!FindKey(document, path)) return FailStoreCall(ERROR_FILE_NOT_FOUND);
    // IsBelow does not match the key itself, so both tests are needed. Keys above it stay, even
    // when nothing is left below them.
    std::erase_if(document, [&](const Key& k) { return SameName(k.path, path) || IsBelow(k.path, path); });
    changed = true;
    return true;
  });
}

bool RegistryStore::GetValue(const std::wstring& key, const std::wstring& name, RegistryValue& value) const {
  const std::wstring path = ValidKey(key);
  if (path.empty()) return false;
  return WithStore(pvt_path, false, [&](Document& document, bool&) {
    Key* found = FindKey(document, path);
    Value* v = found ? FindValue(*found, name) : nullptr;
    // A missing key and a missing value give the same error, and the caller's value is not
    // touched.
    if (!v) return FailStoreCall(ERROR_FILE_NOT_FOUND);
    value = v->value;
    return true;
  });
}

bool RegistryStore::SetValue(const std::wstring& key, const std::wstring& name, const RegistryValue& value) const {
  const std::wstring path = ValidKey(key);
  if (path.empty()) return false;
  return WithStore(pvt_path, true, [&](Document& document, bool& changed) {
    AddKeyWithParents(document, path);
    // Never null, because the line before has added the key if it was missing.
    Key& found = *FindKey(document, path);
    if (Value* existing = FindValue(found, name)) {
      // Storing an equal value skips the write. A key just added has no values and takes the other
      // branch, so a new key is always written.
      changed = existing->value.type != value.type || existing->value.data != value.data;
      existing->value = value;
    } else {
      found.values.push_back(Value{name, value});
      changed = true;
    }
    return true;
  });
}

bool RegistryStore::DeleteValue(const std::wstring& key, const std::wstring& name) const {
  const std::wstring path = ValidKey(key);
  if (path.empty()) return false;
  return WithStore(pvt_path, true, [&](Document& document, bool& changed) {
    Key* found = FindKey(document, path);
    if (!found || !FindValue(*found, name)) return FailStoreCall(ERROR_FILE_NOT_FOUND);
    // The key stays, even when this was its last value.
    std::erase_if(found->values, [&](const Value& v) { return SameName(v.name, name); });
    changed = true;
    return true;
  });
}

bool RegistryStore::ListSubkeys(const std::wstring& key, std::vector<std::wstring>& names) const {
  const std::wstring path = ValidKey(key);
  if (path.empty()) return false;
  return WithStore(pvt_path, false, [&](Document& document, bool&) {
    if (!FindKey(document, path)) return FailStoreCall(ERROR_FILE_NOT_FOUND);
    names.clear();
    std::wstring child;
    for (const Key& k : document) {
      if (!IsBelow(k.path, path, &child)) continue;
      // Deeper keys yield the same child again: below "A", both "A\B" and "A\B\C" give "B", which
      // is listed once.
      if (std::none_of(names.begin(), names.end(), [&](const std::wstring& n) { return SameName(n, child); })) {
        names.push_back(child);
      }
    }
    return true;
  });
}

bool RegistryStore::ListValues(const std::wstring& key, std::vector<std::wstring>& names) const {
  const std::wstring path = ValidKey(key);
  if (path.empty()) return false;
  return WithStore(pvt_path, false, [&](Document& document, bool&) {
    Key* found = FindKey(document, path);
    if (!found) return FailStoreCall(ERROR_FILE_NOT_FOUND);
    names.clear();
    // The default value, written as "@" in the file, appears here as an empty name.
    for (const Value& v : found->values) names.push_back(v.name);
    return true;
  });
}

}  // namespace qx::platform
