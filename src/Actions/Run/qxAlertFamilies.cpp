/*
 * Builds the detail texts of the HTTP alerts; the error's text extends the request's.
 */
#include "Actions/Run/qxAlertFamilies.h"

namespace qx {

String http_request_alert::GetDetail() const {
  // A verb other than POST or HEAD is written as GET.
  const wchar_t* verb = pvt_verb == http::INET_VERB_POST ? L"POST" : pvt_verb == http::INET_VERB_HEAD ? L"HEAD" : L"GET";
  return String::Format(L"verb=\"%s\" url=\"%s\"", verb, GetItem());
}

String http_request_error::GetDetail() const {
  return String::Format(L"%s status_code=\"%d\" error=(%d)\"%s\"", http_request_alert::GetDetail(), pvt_statusCode,
                        pvt_transferError, pvt_errorText);
}

}  // namespace qx
