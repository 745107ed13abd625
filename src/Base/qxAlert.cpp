/*
 * Builds the exceptions that carry the place of a throw and a text for the log. The constructors
 * pass the place up to Exception; SysException adds a system error code with its message, and
 * SysFOException the file operation and its paths. GetName and GetDetail turn these into text.
 */
#include "Base/qxAlert.h"

#include "Platform/Errors.h"

namespace qx {

Exception::Exception(const wchar_t* file, std::int32_t line, const wchar_t* signature)
    : Alert(0), pvt_file(file), pvt_line(line), pvt_signature(signature) {}

UsrException::UsrException(const wchar_t* message, const wchar_t* file, std::int32_t line,
                           const wchar_t* signature)
    : Exception(file, line, signature), pvt_message(message) {}

SysException::SysException(std::uint32_t code, const wchar_t* file, std::int32_t line, const wchar_t* signature)
    : Exception(file, line, signature), pvt_code(code), pvt_message(platform::SystemErrorMessage(code)) {
  // Line ends around the system's text would break up the quoted form that GetDetail builds.
  pvt_message.Trim(L"\r\n");
}

String SysException::GetDetail() const { return String::Format(L"(0x%X)\"%s\"", pvt_code, pvt_message); }

namespace utils {

SysFOException::SysFOException(std::uint32_t code, SYS_FILE_OPERATION operation, const wchar_t* source,
                               const wchar_t* destination, const wchar_t* file, std::int32_t line,
                               const wchar_t* signature)
    : SysException(code, file, line, signature),
      pvt_operation(operation),
      pvt_source(source),
      pvt_destination(destination) {}

const wchar_t* SysFOException::GetName() const {
  switch (pvt_operation) {
    case SYS_FO_CREATE_FOLDER: return L"create folder";
    case SYS_FO_DELETE_FOLDER: return L"delete folder";
    case SYS_FO_DELETE_FILE: return L"delete file";
    case SYS_FO_COPY_FILE: return L"copy file";
    case SYS_FO_MOVE_FILE: return L"move file";
    case SYS_FO_RENAME_FILE: return L"rename file";
    case SYS_FO_READ_FILE: return L"read file";
    default: return L"unknown operation";
  }
}

// The second path appears only when there is one. The qualified calls are needed: a plain
// GetDetail would call itself without end, and a plain GetName would give the operation again.
// Code 2 for source "a" gives "a" in quotes, a line break, the SysException name, then (0x2) and
// the quoted message.
String SysFOException::GetDetail() const {
  const String destination = pvt_destination.empty() ? String() : String::Format(L" to \"%s\"", pvt_destination);
  return String::Format(L"\"%s\"%s\r\n%s: %s", pvt_source, destination, SysException::GetName(),
                        SysException::GetDetail());
}

}  // namespace utils
}  // namespace qx
