/*
 * Turns the XML text into a PatchInfo, or into a failure text when the document breaks a rule.
 * Read hands the text to ReadPatch, which fills the general fields first, then the versions, then
 * one volume for each item of "content". The helpers report a broken rule by throwing, and Read
 * alone catches it, so a caller gets either a complete description or none, not a half-read one.
 */
#include "Actions/Query/UpdateXmlReader.h"

#include <algorithm>
#include <charconv>
#include <pugixml.hpp>
#include <string_view>

#include "Actions/Run/UpdateVersionText.h"
#include "Base/qxAlert.h"
#include "Http/qxUrlText.h"

using qx::PatchInfo;
using qx::String;
using Volume = PatchInfo::ArchiveVolumeFile;

namespace {

constexpr const wchar_t* kBlanks = L" \t\n\r";
constexpr const char* kNarrowBlanks = " \t\n\r";

String Text(const pugi::xml_node& node) { return String(node.text().get()); }
String Text(const pugi::xml_attribute& attribute) { return String(attribute.value()); }

bool IsTrue(String text) {
  text.MakeLower();
  return text == L"true" || text == L"1";
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kNarrowBlanks);
  // Text of blanks alone must end here, as substr would throw on npos. Otherwise both ends are
  // inclusive: "  42 " has its first digit at 2 and its last at 3, a length of 3 - 2 + 1 = 2.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kNarrowBlanks) - first + 1);
}

// The whole text as a number of the type, blanks around it allowed.
template <typename T>
bool ToNumber(const char* text, T& value) {
  const std::string_view digits = Trimmed(text);
  if (digits.empty()) return false;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Both tests are needed: from_chars stops at the first character that does not fit, so "12x"
  // gives no error but ends early. A number too large for the type is an error.
  return error == std::errc() && end == digits.data() + digits.size();
}

// A volume lies directly in the patch folder: its name may not lead anywhere else.
bool IsPlainFileName(const String& name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == String::npos;
}

// Addresses carry the volumes' file names as they are; the transfers need them valid.
// Each is fetched, or handed to the torrent session, as it stands: an answer that
// names an address of another protocol is refused whole.
String UrlOf(const String& text) {
  const std::string bytes = text.ToUtf8();
  if (!qx::http::HasWebScheme(bytes)) QX_THROW_USR(L"xml parsing error: an address of another protocol.");
  return String(qx::http::EscapeUrlText(bytes).c_str());
}

std::map<String, bool> ReadParts(const pugi::xml_node& patch) {
  std::map<String, bool> parts;
  for (const pugi::xml_node& part : patch.child("parts").children("part")) {
    String name = Text(part.attribute("name"));
    name.Trim(kBlanks);
    if (name.empty()) continue;
    String latest = Text(part.attribute("latest"));
    latest.Trim(kBlanks);
    // A part without a "latest" attribute counts as not the latest. When a name is repeated, its
    // last entry wins.
    parts[name] = IsTrue(latest);
  }
  return parts;
}

// The most seed entries one address yields. The count comes from the answer: a
// huge one must not stall the reading or exhaust the memory.
constexpr std::int32_t kMaxSeedThreads = 64;

std::set<String> ReadWebSeeds(const pugi::xml_node& item) {
  std::set<String> seeds;
  for (const pugi::xml_node& url : item.child("web_seeds").children("url")) {
    const String address = Text(url);
    std::int32_t threads = 1;
    // Set again because a refused text such as "12x" may already have left 12 in threads.
    if (!ToNumber(url.attribute("threads").value(), threads)) threads = 1;
    // Zero and negative counts become 1, and 1000 becomes 64. A count of 1 keeps the address as it
    // is; 3 yields the address with "?_idx=1" to "?_idx=3" and not the bare one.
    const std::int32_t count = std::clamp<std::int32_t>(threads, 1, kMaxSeedThreads);
    if (count < 2) {
      seeds.insert(UrlOf(address));
      continue;
    }
    for (std::int32_t k = 1; k <= count; ++k) seeds.insert(UrlOf(String::Format(L"%s?_idx=%d", address, k)));
  }
  return seeds;
}

// One item of "content": a volume file of a package.
std::shared_ptr<Volume> ReadVolume(const pugi::xml_node& item, TRANSPORT_TYPE transport) {
  const String name = Text(item.child("name"));
  if (!IsPlainFileName(name)) QX_THROW_USR(L"xml parsing error!");
  std::uint32_t size = 0;
  // The size is read as 32 bits without a sign, so a missing, zero, negative or larger value
  // refuses the whole document.
  if (!item.child("size") || !ToNumber(item.child("size").text().get(), size) || size == 0)
    QX_THROW_USR(L"xml parsing error.");
  const String torrent = Text(item.child("torrent"));
  const pugi::xml_node http = item.child("http");
  const String httpUrl = Text(http);
  if (httpUrl.empty()) QX_THROW_USR(L"xml parsing error.");
  if (torrent.empty() && transport == TRANSPORT_TORRENT) QX_THROW_USR(L"xml parsing error.");

  auto volume = std::make_shared<Volume>();
  volume->patchid = Text(item.attribute("patchid"));
  volume->name = name;
  volume->size = size;
  volume->http_url = UrlOf(httpUrl);
  volume->http_name = Text(http.attribute("name"));
  volume->web_seeds = ReadWebSeeds(item);
  // The volume's own HTTP address is a seed as well, so the set is not empty even without
  // "web_seeds".
  volume->web_seeds.insert(volume->http_url);
  volume->torrent = torrent.empty() ? String() : UrlOf(torrent);
  return volume;
}

PatchInfo ReadPatch(const String& text, const UpdateXmlReader::Settings& settings) {
  const std::string bytes = text.ToUtf8();
  pugi::xml_document document;
  if (!document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8))
    QX_THROW_USR(L"xml parsing error!");
  const pugi::xml_node patch = document.child("patch");

  PatchInfo info;
  info.chain_parts = settings.chain;
  info.target = Text(patch.child("target"));
  info.reference_repository = Text(patch.child("reference_repository"));
  // Checked before the versions, so that a bad address refuses even an answer that brings no
  // patch.
  if (!info.reference_repository.empty() && !qx::http::HasWebScheme(info.reference_repository.ToUtf8()))
    QX_THROW_USR(L"xml parsing error: an address of another protocol.");
  info.dynamic_content = Text(patch.child("dynamic_content"));
  info.parts = ReadParts(patch);

  String from = Text(patch.child("version_from"));
  // No from-version means no patch is offered: the target, parts and dynamic content read so far
  // are still returned, without versions or volumes.
  if (from.empty()) return info;
  if (settings.normalize) from = UpdateVersionText::Normalize(info.target, from);
  String to = Text(patch.child("version_to"));
  if (to.empty()) QX_THROW_USR(L"xml parsing error.");
  if (settings.normalize) to = UpdateVersionText::Normalize(info.target, to);
  const bool privatePtp = IsTrue(Text(patch.child("private_ptp_enabled")));
  // Compared after normalizing, so two spellings of one version count as equal. The description
  // then leaves with both versions empty and its "content" unread.
  if (from == to) return info;
  info.version_from = from;
  info.version_to = to;

  std::int32_t index = 0;
  for (const pugi::xml_node& item : patch.child("content").children()) {
    const std::shared_ptr<Volume> volume = ReadVolume(item, settings.transport);
    // The index runs through the whole document from 0, in the order of the items, and does not
    // restart with a new package.
    volume->index = index++;
    volume->private_ptp_enabled = privatePtp;
    info.AddVolume(volume);
  }
  return info;
}

}  // namespace

UpdateXmlReader::Result UpdateXmlReader::Read(const String& text, const Settings& settings) {
  Result result;
  if (text.empty()) {
    result.failure = L"no document";
    return result;
  }
  try {
    result.info = ReadPatch(text, settings);
  } catch (const qx::Exception& error) {
    // Only qx::Exception becomes a failure text; any other exception, such as one for lack of
    // memory, reaches the caller.
    result.failure = error.GetDetail();
  }
  return result;
}
