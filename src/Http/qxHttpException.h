#pragma once
#include "Base/qxAlert.h"

namespace qx::http {

// A failure of the HTTP layer, built from a message alone.
class http_exception : public Exception {
 public:
  explicit http_exception(const wchar_t* message) : Exception(nullptr, 0, nullptr), pvt_message(message) {}
  http_exception(const http_exception&) = default;

  const wchar_t* GetName() const override { return L"http request error"; }
  String GetDetail() const override { return pvt_message; }
  std::unique_ptr<Alert> Clone() const override { return std::make_unique<http_exception>(*this); }

  const String& GetMessage() const { return pvt_message; }

 private:
  String pvt_message;
};

}  // namespace qx::http
