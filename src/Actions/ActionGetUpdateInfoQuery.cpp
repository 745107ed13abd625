// The pieces every asker of the update service shares: the query address, the
// version texts and the reading of the answer.
#include "Actions/ActionGetUpdateInfo.h"
#include "Actions/UpdateVersionText.h"
#include "Actions/UpdateXmlReader.h"
#include "Base/qxLog.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Http/qxBodyExcerpt.h"
#include "Platform/Text.h"
#include "Stats/StatisticsCollector.h"

using qx::PatchInfo;
using qx::String;

String ActionGetUpdateInfo::makeRequestUrl(const String& base) {
  return makeRequestUrl(base, qx::utils::LauncherInfoSingle::GetLocked()->GetChainsConfig().GetChainParts());
}

String ActionGetUpdateInfo::makeRequestUrl(const String& base, const std::vector<String>& chain) {
  // The installation id comes from the statistics collector; the other values of the query come
  // from the preferences.
  const String installId = StatisticsCollector::Instance().GetInstallationId();
  auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
  String targets;
  for (const String& part : chain) {
    // The comma goes before each part but the first, so parts a and b give "a,b" and an empty
    // chain gives an empty target.
    if (!targets.empty()) targets += L",";
    targets += part;
  }
  // The base must carry no query of its own, because the first parameter is added with "?".
  String url = base;
  url += String::Format(L"?protocol_ver=%d", prefs->GetProtocolVersion());
  url += String::Format(L"&install_id=%s", installId);
  url += String::Format(L"&target=%s", targets);
  // One parameter per part, in chain order: a at 1.0 and b at 2.0 add "&a_ver=1.0&b_ver=2.0".
  for (const String& part : chain) url += String::Format(L"&%s_ver=%s", part, prefs->GetValue(part));
  url += String::Format(L"&lang=%s", prefs->GetLang());
  return url;
}

String ActionGetUpdateInfo::normalizeVersion(const String& part, const String& version) {
  return UpdateVersionText::Normalize(part, version);
}

std::optional<PatchInfo> ActionGetUpdateInfo::parseUpdateInfo(const String& text, bool normalize) {
  TRANSPORT_TYPE transport = TRANSPORT_COMBINED;
  std::vector<String> chain;
  {
    // Transport and chain are copied under one lock, so they belong together, and the lock is gone
    // before the parsing starts.
    auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
    transport = prefs->GetLauncherTransport();
    chain = prefs->GetChainsConfig().GetChainParts();
  }
  return parseUpdateInfo(text, normalize, transport, chain);
}

std::optional<PatchInfo> ActionGetUpdateInfo::parseUpdateInfo(const String& text, bool normalize,
                                                              TRANSPORT_TYPE transport,
                                                              const std::vector<String>& chain) {
  // An empty text is answered without a log line, unlike one that the reader rejects.
  if (text.empty()) return std::nullopt;
  UpdateXmlReader::Result result = UpdateXmlReader::Read(text, {transport, chain, normalize});
  if (!result.info) {
    // An answer can be huge: the log shows its beginning.
    Log(LOG_ERROR, String::Format(L"invalid xml data.\r\nxml:\r\n%s",
                                  String(qx::platform::FromUtf8(qx::http::BodyExcerpt(text.ToUtf8())))));
  }
  // The move is needed because a member of a local is not moved by a plain return; after a failed
  // read it is simply the empty optional.
  return std::move(result.info);
}
