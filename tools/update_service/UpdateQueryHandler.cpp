/*
 * Turns an update query into an XML answer. The handler parses the query string into parts and
 * versions, then walks the parts in the order asked and returns the first stored step unchanged.
 * Without one it builds a document that compares each part with its "latest" file. Files are read
 * anew for every request, so changes under the root show up without a restart.
 */
#include "UpdateQueryHandler.h"

#include <boost/algorithm/string/split.hpp>
#include <fstream>
#include <iterator>
#include <optional>

namespace update_service {
namespace {

// Part names and versions become file names: nothing that could leave the folder.
bool IsPlainName(const std::string& text) {
  // The dot is an allowed character, so "." and ".." need their own test; slashes fail the loop
  // below.
  if (text.empty() || text == "." || text == "..") return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string XmlEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

// Values are taken as they stand, without percent-decoding. When the target is missing, parsed is
// left untouched, since it is reset only after the key is found. An empty target succeeds with no
// parts.
bool ParseUpdateQuery(const std::string& query, UpdateQuery& parsed) {
  std::vector<std::string> pairs;
  boost::algorithm::split(pairs, query, [](char c) { return c == '&'; });
  std::map<std::string, std::string> values;
  for (const std::string& pair : pairs) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    // emplace keeps the first value when a key is repeated.
    values.emplace(pair.substr(0, eq), pair.substr(eq + 1));
  }
  const auto target = values.find("target");
  if (target == values.end()) return false;
  parsed = {};
  // Splitting an empty string would give one empty part, hence the test.
  if (!target->second.empty()) boost::algorithm::split(parsed.parts, target->second, [](char c) { return c == ','; });
  for (const std::string& part : parsed.parts) {
    const auto version = values.find(part + "_ver");
    // Every part gets an entry here, and Answer relies on it: its versions.at() throws for a part
    // that has none. The default makes Answer look for "unknown.xml".
    parsed.versions[part] = version == values.end() ? std::string("unknown") : version->second;
  }
  return true;
}

std::string UpdateQueryHandler::Answer(const UpdateQuery& query, const std::string& serviceUrl) const {
  const std::filesystem::path updates = pvt_root / "updates";
  for (const std::string& part : query.parts) {
    const std::string& version = query.versions.at(part);
    // Both names come from the client and must pass before they are joined into a path. A part
    // that fails is skipped here but still listed in the answer below.
    if (!IsPlainName(part) || !IsPlainName(version)) continue;
    if (auto step = ReadFile(updates / part / (version + ".xml"))) return *step;
  }
  std::string parts;
  for (const std::string& part : query.parts) {
    // Stays true when there is no readable "latest" file to compare with. A part can also come out
    // as "0" here: version 1.0 with a "latest" of 1.1 and no stored 1.0.xml.
    bool latest = true;
    if (IsPlainName(part)) {
      if (auto newest = ReadFile(updates / part / "latest")) {
        // Trailing blanks and line ends are cut, so "1.1\r\n" matches 1.1. A file of nothing but
        // blanks gives an empty version.
        const auto end = newest->find_last_not_of(" \t\r\n");
        latest = newest->substr(0, end == std::string::npos ? 0 : end + 1) == query.versions.at(part);
      }
    }
    parts += "<part name=\"" + XmlEscape(part) + "\" latest=\"" + (latest ? "1" : "0") + "\"/>";
  }
  // The last part of the asked chain is named as the target; an empty chain leaves it empty.
  const std::string target = query.parts.empty() ? std::string() : query.parts.back();
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<patch><target>" + XmlEscape(target) +
         "</target><reference_repository>" + XmlEscape(serviceUrl) + "/originals/</reference_repository><parts>" +
         parts + "</parts></patch>\r\n";
}

void UpdateQueryHandler::Handle(Exchange& exchange) {
  const auto method = exchange.Request().method();
  if (method != http::verb::get && method != http::verb::head) {
    exchange.Reply(http::status::method_not_allowed, "only GET and HEAD\n");
    return;
  }
  UpdateQuery query;
  if (!ParseUpdateQuery(exchange.Query(), query)) {
    exchange.Reply(http::status::bad_request, "no target in the query\n");
    return;
  }
  const auto host = exchange.Request().find(http::field::host);
  // The client's own Host value, port included, goes into the repository address, so the address
  // matches the one the client used to get here.
  const std::string serviceUrl =
      "http://" + (host == exchange.Request().end() ? std::string("127.0.0.1") : std::string(host->value()));
  const std::string body = Answer(query, serviceUrl);
  HttpHeader header{http::status::ok, exchange.Request().version()};
  header.set(http::field::content_type, "text/xml; charset=utf-8");
  if (!exchange.BeginBody(header, body.size(), true)) {
    exchange.EndBody();
    return;
  }
  if (!exchange.WriteBody(body.data(), body.size())) {
    exchange.Close();
    return;
  }
  exchange.EndBody();
}

}  // namespace update_service
