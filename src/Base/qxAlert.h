#pragma once
// The one class tree for events that background work reports (alerts) and for
// failures that code throws (exceptions). Logging and error pages read any member
// through the same operations: the name as "what", the detail as "msg".
#include <cstdint>
#include <memory>

#include "Base/qxString.h"

namespace qx {

// What an alert is about (a request id, a torrent, a package); only compared or printed.
using AlertContext = std::uintptr_t;

enum ALERT_CATEGORY : std::int32_t {
  ALERT_CATEGORY_ERROR = 1,
  ALERT_CATEGORY_PROGRESS = 4,
};

class Alert {
 public:
  explicit Alert(AlertContext context) : pvt_context(context) {}
  Alert(const Alert&) = default;
  Alert& operator=(const Alert&) = delete;
  virtual ~Alert() = default;

  virtual const wchar_t* GetName() const = 0;
  virtual String GetDetail() const = 0;
  virtual std::int32_t GetCategory() const = 0;
  virtual std::unique_ptr<Alert> Clone() const = 0;

  AlertContext GetContext() const { return pvt_context; }

 private:
  AlertContext pvt_context;
};

// A thrown failure with the place that raised it.
class Exception : public Alert {
 public:
  Exception(const wchar_t* file, std::int32_t line, const wchar_t* signature);
  Exception(const Exception&) = default;

  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }

  const wchar_t* GetFile() const { return pvt_file.c_str(); }
  std::int32_t GetLine() const { return pvt_line; }
  const wchar_t* GetSignature() const { return pvt_signature.c_str(); }

 private:
  String pvt_file;
  std::int32_t pvt_line;
  String pvt_signature;
};

// A failure of the program's own ("Inner error!", "Save config file", ...).
class UsrException : public Exception {
 public:
  UsrException(const wchar_t* message, const wchar_t* file, std::int32_t line, const wchar_t* signature);
  UsrException(const UsrException&) = default;

  const wchar_t* GetName() const override { return L"unexpected error"; }
  String GetDetail() const override { return pvt_message; }
  std::unique_ptr<Alert> Clone() const override { return std::make_unique<UsrException>(*this); }

  const String& GetMessage() const { return pvt_message; }

 private:
  String pvt_message;
};

// A failed system call, with the Windows error number and the system's text for it.
class SysException : public Exception {
 public:
  SysException(std::uint32_t code, const wchar_t* file, std::int32_t line, const wchar_t* signature);
  SysException(const SysException&) = default;

  const wchar_t* GetName() const override { return L"system error"; }
  String GetDetail() const override;
  std::unique_ptr<Alert> Clone() const override { return std::make_unique<SysException>(*this); }

  std::uint32_t GetCode() const { return pvt_code; }
  const String& GetMessage() const { return pvt_message; }

 private:
  std::uint32_t pvt_code;
  String pvt_message;
};

namespace utils {

enum SYS_FILE_OPERATION : std::int32_t {
  SYS_FO_CREATE_FOLDER = 0,
  SYS_FO_DELETE_FOLDER = 1,
  SYS_FO_DELETE_FILE = 2,
  SYS_FO_COPY_FILE = 3,
  SYS_FO_MOVE_FILE = 4,
  SYS_FO_RENAME_FILE = 5,
  SYS_FO_SCAN = 6,
  SYS_FO_READ_FILE = 7,
};

// A failed file operation, with the operation and the paths it worked on.
class SysFOException : public SysException {
 public:
  SysFOException(std::uint32_t code, SYS_FILE_OPERATION operation, const wchar_t* source,
                 const wchar_t* destination, const wchar_t* file, std::int32_t line, const wchar_t* signature);
  SysFOException(const SysFOException&) = default;

  const wchar_t* GetName() const override;
  String GetDetail() const override;
  std::unique_ptr<Alert> Clone() const override { return std::make_unique<SysFOException>(*this); }

  SYS_FILE_OPERATION GetOperation() const { return pvt_operation; }
  const String& GetSource() const { return pvt_source; }
  const String& GetDestination() const { return pvt_destination; }

 private:
  SYS_FILE_OPERATION pvt_operation;
  String pvt_source;
  String pvt_destination;
};

}  // namespace utils
}  // namespace qx

// The throwing site: source file, line and the function's full signature.
#define QX_SITE ::qx::String(__FILE__).c_str(), __LINE__, ::qx::String(__PRETTY_FUNCTION__).c_str()

#define QX_THROW_USR(message) throw ::qx::UsrException((message), QX_SITE)
#define QX_THROW_SYS(code) throw ::qx::SysException((code), QX_SITE)
#define QX_THROW_SYS_FO(code, operation, source, destination) \
  throw ::qx::utils::SysFOException((code), (operation), (source), (destination), QX_SITE)
