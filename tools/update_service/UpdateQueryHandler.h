#pragma once
// Answers the update query ("?protocol_ver=..&install_id=..&target=P,Q&P_ver=..&Q_ver=..&lang=..")
// from the repository's stored answers: updates/<part>/<installed version>.xml
// is the update.xml of the step that starts at that version ("unknown.xml": the
// part's whole newest version, for a part whose version is unknown),
// updates/<part>/latest holds the part's newest version. The first part of the asked chain that has a
// stored step gets that step; when none has, the answer says that everything is
// up to date.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "RequestHandler.h"

namespace update_service {

struct UpdateQuery {
  std::vector<std::string> parts;                // the "target" value split at ","
  std::map<std::string, std::string> versions;   // part -> its "<part>_ver" value
};

// Reads the query string; false when it has no "target" key.
bool ParseUpdateQuery(const std::string& query, UpdateQuery& parsed);

class UpdateQueryHandler : public RequestHandler {
 public:
  explicit UpdateQueryHandler(std::filesystem::path root) : pvt_root(std::move(root)) {}
  void Handle(Exchange& exchange) override;

  // The answer's document. serviceUrl ("http://127.0.0.1:PORT") is where the
  // up-to-date answer's reference_repository points: serviceUrl + "/originals/".
  std::string Answer(const UpdateQuery& query, const std::string& serviceUrl) const;

 private:
  std::filesystem::path pvt_root;
};

}  // namespace update_service
