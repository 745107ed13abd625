// The pieces every asker of the update service shares: the query address, the
// version texts and the reading of the answer.
#include <algorithm>

#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Actions/Query/UpdateXmlReader.h"
#include "Actions/Run/UpdateVersionText.h"
#include "Base/qxLog.h"
#include "Http/qxBodyExcerpt.h"
#include "Platform/Text.h"

using qx::PatchInfo;
using qx::String;

namespace {

// A patch applies only to the version it starts from: one made for another version
// would rebuild the files from the wrong base. A part at "unknown" takes whole-version
// content, whose from-version is "unknown" too (or a "0.unknown" form of it).
bool StartsAtInstalledVersion(const PatchInfo& answer, const String& installed) {
  return ActionGetUpdateInfo::normalizeVersion(answer.target, answer.version_from) ==
         ActionGetUpdateInfo::normalizeVersion(answer.target, installed);
}

ActionGetUpdateInfo::AnswerRefusal InvalidData(const String& what, const String& but) {
  return {ActionGetUpdateInfo::AnswerRefusal::Kind::InvalidData,
          String::Format(L"Invalid data received from update service: %s but %s.", what, but)};
}

}  // namespace

String ActionGetUpdateInfo::makeRequestUrl(const String& base, const UpdateContext& context) {
  String targets;
  for (const String& part : context.chain) {
    if (!targets.empty()) targets += L",";
    targets += part;
  }
  String url = base;
  url += String::Format(L"?protocol_ver=%d", context.protocolVersion);
  url += String::Format(L"&install_id=%s", context.installId);
  url += String::Format(L"&target=%s", targets);
  for (const String& part : context.chain) {
    url += String::Format(L"&%s_ver=%s", part, context.Live().InstalledVersion(part));
  }
  url += String::Format(L"&lang=%s", context.Live().Language());
  return url;
}

String ActionGetUpdateInfo::normalizeVersion(const String& part, const String& version) {
  return UpdateVersionText::Normalize(part, version);
}

std::optional<PatchInfo> ActionGetUpdateInfo::parseUpdateInfo(const String& text, bool normalize,
                                                              TRANSPORT_TYPE transport,
                                                              const std::vector<String>& chain) {
  if (text.empty()) return std::nullopt;
  UpdateXmlReader::Result result = UpdateXmlReader::Read(text, {transport, chain, normalize});
  if (!result.info) {
    // An answer can be huge: the log shows its beginning.
    Log(LOG_ERROR, String::Format(L"invalid xml data.\r\nxml:\r\n%s",
                                  String(qx::platform::FromUtf8(qx::http::BodyExcerpt(text.ToUtf8())))));
  }
  return std::move(result.info);
}

std::optional<ActionGetUpdateInfo::AnswerRefusal> ActionGetUpdateInfo::refuseAnswer(const PatchInfo& answer,
                                                                                 const UpdateContext& context) {
  const std::vector<String>& chain = answer.chain_parts;
  if (std::find(chain.begin(), chain.end(), answer.target) == chain.end()) {
    return AnswerRefusal{
        AnswerRefusal::Kind::UnsupportedTarget,
        String::Format(L"Unsupported update target (target = %s) received from update service", answer.target)};
  }
  if (!answer.IsUpToDate() && answer.archives.empty()) return InvalidData(L"not all parts updated", L"no update exists");
  if (answer.archives.empty()) return std::nullopt;
  // Two volumes of one name would be written to one file: the package could never be whole.
  if (const String repeated = answer.GetRepeatedVolumeName(); !repeated.empty()) {
    return InvalidData(String::Format(L"the update of \"%s\" lists the volume \"%s\" twice", answer.target, repeated),
                       L"each volume is a file of its own");
  }
  // A part without a recorded version is at "unknown", as the query said.
  const String installed = context.Live().InstalledVersion(answer.target);
  if (StartsAtInstalledVersion(answer, installed)) return std::nullopt;
  return InvalidData(
      String::Format(L"the update of \"%s\" starts at version \"%s\"", answer.target, answer.version_from),
      String::Format(L"the installed version is \"%s\"", installed));
}
