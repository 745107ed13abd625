/*
 * Carries the facts of one occurrence from the code that met it to a receiver, as an object filled
 * at construction and read through getters. A family base holds what its alerts share, such as the
 * item text, and the concrete class adds a name, a category and, where needed, a fuller detail.
 * GetName says what kind of thing happened and GetDetail gives the particulars as text; values
 * left out of the detail have to be read through their own getters. Clone copies an alert through
 * a base pointer without losing its class, which receivers depend on to tell alerts apart.
 */
#pragma once
// The alerts that update actions post to their owners, one family per area.
// Receivers tell the kinds apart by category and by class.
#include <boost/system/error_code.hpp>
#include <cstdint>

#include "Base/qxAlert.h"
#include "Http/qxHttpVerb.h"

namespace qx {

// Concrete alerts clone themselves as their own class.
template <typename Derived, typename Base>
class AlertClone : public Base {
 public:
  using Base::Base;
  // The cast holds only if Derived is the very class that inherits from this template. A class
  // derived further from a concrete alert needs its own AlertClone layer, as ptp_move_error has
  // over ptp_error; without it, Clone would return an object of the parent class and the receiver
  // would see the wrong kind.
  std::unique_ptr<Alert> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};

// A family base with one item text: the file, URL, package or updater.
class ItemAlert : public Alert {
 public:
  ItemAlert(AlertContext context, const wchar_t* item) : Alert(context), pvt_item(item) {}
  // An item of data.pak gives name="data.pak". Derived alerts either put their own fields after
  // this text or replace it.
  String GetDetail() const override { return String::Format(L"name=\"%s\"", pvt_item); }
  const String& GetItem() const { return pvt_item; }

 private:
  String pvt_item;
};

// --- files -------------------------------------------------------------------

class file_alert : public ItemAlert {
 public:
  // The family bases add no name, category or Clone of their own; they give a receiver one type to
  // test for the whole family.
  file_alert(AlertContext context, const wchar_t* file) : ItemAlert(context, file) {}
};

// Keeps the system error code beside the file, both as a number for the receiver and in the detail
// text.
class file_create_error : public AlertClone<file_create_error, file_alert> {
 public:
  file_create_error(AlertContext context, const wchar_t* file, std::uint32_t code)
      : AlertClone(context, file), pvt_code(code) {}
  const wchar_t* GetName() const override { return L"create file error"; }
  String GetDetail() const override {
    // The base text comes first: file a.dat with code 5 gives name="a.dat" sys_error="5".
    return String::Format(L"%s sys_error=\"%d\"", file_alert::GetDetail(), pvt_code);
  }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
  std::uint32_t GetCode() const { return pvt_code; }

 private:
  std::uint32_t pvt_code;
};

// --- HTTP requests -----------------------------------------------------------

class http_request_alert : public ItemAlert {
 public:
  http_request_alert(AlertContext context, const wchar_t* url, http::INET_VERB verb)
      : ItemAlert(context, url), pvt_verb(verb) {}
  // Replaces the name="..." form with the verb and the URL; http_request_error calls it to begin
  // its own text.
  String GetDetail() const override;
  http::INET_VERB GetVerb() const { return pvt_verb; }
  // The URL is the item text, so this and GetItem return the same string.
  const String& GetUrl() const { return GetItem(); }

 private:
  http::INET_VERB pvt_verb;
};

// Its detail is the plain verb and URL text. The duration, the received amount and the server
// address are not part of it and reach a receiver only through the getters.
class http_request_complete_alert : public AlertClone<http_request_complete_alert, http_request_alert> {
 public:
  http_request_complete_alert(AlertContext context, const wchar_t* url, http::INET_VERB verb,
                              const wchar_t* serverAddress, std::int64_t duration, std::uint32_t received)
      : AlertClone(context, url, verb), pvt_duration(duration), pvt_received(received), pvt_server(serverAddress) {}
  const wchar_t* GetName() const override { return L"http request has completed"; }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_PROGRESS; }
  std::int64_t GetDuration() const { return pvt_duration; }
  // An unsigned 32-bit value, so it can hold at most 4294967295.
  std::uint32_t GetReceived() const { return pvt_received; }
  const String& GetServerAddress() const { return pvt_server; }

 private:
  std::int64_t pvt_duration;
  std::uint32_t pvt_received;
  String pvt_server;
};

// Adds no data to the request: the inherited constructor takes the context, the URL and the verb,
// and only the name and the class set it apart from a timeout.
class http_request_send_error : public AlertClone<http_request_send_error, http_request_alert> {
 public:
  using AlertClone::AlertClone;
  const wchar_t* GetName() const override { return L"http request send error"; }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
};

// A class of its own, not derived from http_request_send_error or http_request_error, so a
// receiver that tests for those does not catch a timeout.
class http_request_timeout : public AlertClone<http_request_timeout, http_request_alert> {
 public:
  using AlertClone::AlertClone;
  const wchar_t* GetName() const override { return L"http request timed out"; }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
};

// Holds two separate results, the transfer's error with its text and the HTTP status code, so a
// receiver can look at either one.
class http_request_error : public AlertClone<http_request_error, http_request_alert> {
 public:
  // The transfer error and its text come before the status code here, while the detail text prints
  // the status code first.
  http_request_error(AlertContext context, const wchar_t* url, http::INET_VERB verb, std::int32_t transferError,
                     const wchar_t* errorText, std::int32_t statusCode)
      : AlertClone(context, url, verb), pvt_transferError(transferError), pvt_errorText(errorText),
        pvt_statusCode(statusCode) {}
  const wchar_t* GetName() const override { return L"http request error"; }
  String GetDetail() const override;
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
  std::int32_t GetTransferError() const { return pvt_transferError; }
  const String& GetErrorText() const { return pvt_errorText; }
  std::int32_t GetStatusCode() const { return pvt_statusCode; }

 private:
  std::int32_t pvt_transferError;
  String pvt_errorText;
  std::int32_t pvt_statusCode;
};

// --- patch installation ------------------------------------------------------

class install_patch_alert : public ItemAlert {
 public:
  install_patch_alert(AlertContext context, const wchar_t* item) : ItemAlert(context, item) {}
};

// A progress event of the installation, built without arguments.
template <typename Derived>
class install_patch_event : public AlertClone<Derived, install_patch_alert> {
 public:
  // These events concern the installation as a whole, so 0 and null stand in for the context and
  // the item. The base is spelled out with its arguments because it depends on Derived, and a
  // template does not find the short name AlertClone in such a base.
  install_patch_event() : AlertClone<Derived, install_patch_alert>(0, nullptr) {}
  // Set once here, so a new event needs only a class line and a name.
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_PROGRESS; }
};

// Passing its own class as Derived is what makes Clone return this type; a copied class line that
// still names another event would not compile or would clone wrongly.
class install_patch_bindiff_started_alert : public install_patch_event<install_patch_bindiff_started_alert> {
 public:
  const wchar_t* GetName() const override { return L"applying bin-diffs has started"; }
};

class install_patch_bindiff_complete_alert : public install_patch_event<install_patch_bindiff_complete_alert> {
 public:
  const wchar_t* GetName() const override { return L"applying bin-diffs has completed"; }
};

// The updaters have a started event in this family but no completed one; updater_complete_alert
// reports on a single updater.
class install_patch_updaters_started_alert : public install_patch_event<install_patch_updaters_started_alert> {
 public:
  const wchar_t* GetName() const override { return L"applying updaters has started"; }
};

// An installation error whose name is the error text the installation had for the file.
template <typename Derived>
class install_patch_message_error : public AlertClone<Derived, install_patch_alert> {
 public:
  // The file becomes the item text and so appears in the detail, while the message becomes the
  // name.
  install_patch_message_error(AlertContext context, const wchar_t* file, const wchar_t* message)
      : AlertClone<Derived, install_patch_alert>(context, file), pvt_message(message) {}
  // The pointer leads into this object's own string, so it must not be used after the alert is
  // gone. A receiver that keeps the alert for later should keep a clone and ask that for the name.
  const wchar_t* GetName() const override { return pvt_message.c_str(); }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
  // The same text as GetName, as a String.
  const String& GetMessage() const { return pvt_message; }

 private:
  String pvt_message;
};

// The install ran out of room: disk is a path on the full file system, and
// needed what the rest of the install takes there (0 when it is not known).
class install_patch_bindiff_not_enough_space_error
    : public install_patch_message_error<install_patch_bindiff_not_enough_space_error> {
 public:
  // A caller that knows only the file and the message may leave out the last two arguments. A
  // receiver must therefore expect a needed value of 0 and must not read it as "no room needed".
  install_patch_bindiff_not_enough_space_error(AlertContext context, const wchar_t* file, const wchar_t* message,
                                               const wchar_t* disk = nullptr, std::uint64_t needed = 0)
      : install_patch_message_error(context, file, message), pvt_disk(disk), pvt_needed(needed) {}
  const String& GetDisk() const { return pvt_disk; }
  std::uint64_t GetNeeded() const { return pvt_needed; }

 private:
  String pvt_disk;
  std::uint64_t pvt_needed;
};

// Has the same data as the noskip class below, and neither derives from the other. A receiver has
// to test for both if it wants to treat them alike.
class install_patch_bindiff_apply_error : public install_patch_message_error<install_patch_bindiff_apply_error> {
 public:
  using install_patch_message_error::install_patch_message_error;
};

// Differs from install_patch_bindiff_apply_error by class alone: the name is the caller's message
// in both, so the text cannot tell them apart.
class install_patch_bindiff_apply_error_noskip
    : public install_patch_message_error<install_patch_bindiff_apply_error_noskip> {
 public:
  using install_patch_message_error::install_patch_message_error;
};

// Concerns the library and not a file, so it has no item. It derives from AlertClone directly and
// not from install_patch_message_error, because its name is fixed and the message goes into the
// detail.
class install_patch_bindiff_init_error : public AlertClone<install_patch_bindiff_init_error, install_patch_alert> {
 public:
  install_patch_bindiff_init_error(AlertContext context, const wchar_t* message)
      : AlertClone(context, nullptr), pvt_message(message) {}
  const wchar_t* GetName() const override { return L"bin-diff library initialization error"; }
  // Replaces the item form, which would have no file to show.
  String GetDetail() const override { return pvt_message; }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
  const String& GetMessage() const { return pvt_message; }

 private:
  String pvt_message;
};

// The inherited constructor takes the context and the item; the item appears in the detail as
// name="...", the name itself is fixed.
class install_patch_bindiff_format_error
    : public AlertClone<install_patch_bindiff_format_error, install_patch_alert> {
 public:
  using AlertClone::AlertClone;
  const wchar_t* GetName() const override { return L"invalid file name format."; }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
};

// Carries only the item, not the expected or the found sum.
class install_patch_bindiff_checksum_error
    : public AlertClone<install_patch_bindiff_checksum_error, install_patch_alert> {
 public:
  using AlertClone::AlertClone;
  const wchar_t* GetName() const override { return L"invalid file check sum."; }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
};

class install_patch_bindiff_mark_integrity_error
    : public AlertClone<install_patch_bindiff_mark_integrity_error, install_patch_alert> {
 public:
  using AlertClone::AlertClone;
  const wchar_t* GetName() const override { return L"bindiff applying failed, can not mark content for integrity"; }
  // The bare item, without the name="..." wrapping the other item alerts use, so code that parses
  // details cannot count on that form.
  String GetDetail() const override { return GetItem(); }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
};

// --- torrents ----------------------------------------------------------------

class ptp_alert : public Alert {
 public:
  // Not an ItemAlert: there is no GetItem in this family, and each kind holds its own texts.
  explicit ptp_alert(AlertContext context) : Alert(context) {}
};

// Does not use ptp_named_event, though its detail has the same form, because it also carries a run
// time and a count.
class ptp_complete_alert : public AlertClone<ptp_complete_alert, ptp_alert> {
 public:
  ptp_complete_alert(AlertContext context, const wchar_t* name, std::int64_t runTime, std::int32_t count)
      : AlertClone(context), pvt_runTime(runTime), pvt_count(count), pvt_name(name) {}
  const wchar_t* GetName() const override { return L"torrent has completed"; }
  // The run time and the count are left out and are read through their getters.
  String GetDetail() const override { return String::Format(L"name=\"%s\"", pvt_name); }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_PROGRESS; }
  std::int64_t GetRunTime() const { return pvt_runTime; }
  std::int32_t GetCount() const { return pvt_count; }
  const String& GetTorrentName() const { return pvt_name; }

 private:
  std::int64_t pvt_runTime;
  std::int32_t pvt_count;
  String pvt_name;
};

// A progress event that names the torrent.
template <typename Derived>
class ptp_named_event : public AlertClone<Derived, ptp_alert> {
 public:
  // The base is written in full for the same reason as in install_patch_event: it depends on
  // Derived.
  ptp_named_event(AlertContext context, const wchar_t* name) : AlertClone<Derived, ptp_alert>(context), pvt_name(name) {}
  String GetDetail() const override { return String::Format(L"name=\"%s\"", pvt_name); }
  // Applies to each event built on this template, so an error must not derive from it.
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_PROGRESS; }
  const String& GetTorrentName() const { return pvt_name; }

 private:
  String pvt_name;
};

class ptp_renamed_alert : public ptp_named_event<ptp_renamed_alert> {
 public:
  using ptp_named_event::ptp_named_event;
  const wchar_t* GetName() const override { return L"torrent has been renamed"; }
};

class ptp_moved_alert : public ptp_named_event<ptp_moved_alert> {
 public:
  using ptp_named_event::ptp_named_event;
  const wchar_t* GetName() const override { return L"torrent has moved"; }
};

// Serves both as an alert in its own right and as the base of the move and rename errors. A
// receiver that tests for ptp_error also catches those two, so it has to test for the narrower
// classes first.
class ptp_error : public ptp_alert {
 public:
  // The error code is stored as its value and a pointer to its category. A value means something
  // only within its category, so a receiver has to compare both.
  ptp_error(AlertContext context, const wchar_t* what, const wchar_t* message, const boost::system::error_code& error)
      : ptp_alert(context), pvt_what(what), pvt_message(message), pvt_errorValue(error.value()),
        pvt_errorCategory(error ? &error.category() : nullptr) {}
  // Clone relies on this copy, which takes over the category pointer as it is; the alert does not
  // own the category.
  ptp_error(const ptp_error&) = default;
  const wchar_t* GetName() const override { return L"torrent error"; }
  // The error value and category are not in the text, only what and the message.
  String GetDetail() const override { return String::Format(L"what=\"%s\" msg=\"%s\"", pvt_what, pvt_message); }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
  // Written by hand because the class derives from ptp_alert directly; the AlertClone layer of a
  // derived error overrides it again.
  std::unique_ptr<Alert> Clone() const override { return std::make_unique<ptp_error>(*this); }

  const String& GetWhat() const { return pvt_what; }
  const String& GetMessage() const { return pvt_message; }
  std::int32_t GetErrorValue() const { return pvt_errorValue; }
  // Null for an empty error code.
  const boost::system::error_category* GetErrorCategory() const { return pvt_errorCategory; }

 private:
  String pvt_what;
  String pvt_message;
  std::int32_t pvt_errorValue;
  // Points to an object outside the alert. Boost's own categories last as long as the program, and
  // a custom one must outlive each alert and clone that refers to it.
  const boost::system::error_category* pvt_errorCategory;
};

// Takes the constructor, detail, category and error value from ptp_error; only the name and the
// cloned class are its own.
class ptp_move_error : public AlertClone<ptp_move_error, ptp_error> {
 public:
  using AlertClone::AlertClone;
  const wchar_t* GetName() const override { return L"move torrent error"; }
};

class ptp_rename_error : public AlertClone<ptp_rename_error, ptp_error> {
 public:
  using AlertClone::AlertClone;
  const wchar_t* GetName() const override { return L"move torrent error"; }
};

// --- unpacking ---------------------------------------------------------------

class unpack_alert : public ItemAlert {
 public:
  unpack_alert(AlertContext context, const wchar_t* package) : ItemAlert(context, package) {}
};

// A base for the two extraction errors below. The error value does not enter the detail text, so a
// receiver has to ask for it.
class unpack_error : public unpack_alert {
 public:
  // The error value comes before the context, unlike in the other alerts here, and the derived
  // constructors keep this order. Swapping the two at a call could go unnoticed if both are plain
  // numbers.
  unpack_error(std::int32_t errorValue, AlertContext context, const wchar_t* package)
      : unpack_alert(context, package), pvt_errorValue(errorValue) {}
  std::int32_t GetErrorValue() const { return pvt_errorValue; }

 private:
  std::int32_t pvt_errorValue;
};

// Names only the package that was unpacked; derives from unpack_alert and not unpack_error, so it
// has no error value.
class unpack_complete_alert : public AlertClone<unpack_complete_alert, unpack_alert> {
 public:
  using AlertClone::AlertClone;
  const wchar_t* GetName() const override { return L"install has completed"; }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_PROGRESS; }
};

// Concerns the package as a whole, so it adds no file to the error value and the package.
class unpack_extractor_error : public AlertClone<unpack_extractor_error, unpack_error> {
 public:
  using AlertClone::AlertClone;
  const wchar_t* GetName() const override { return L"open patch error"; }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
};

// Concerns one file inside a package: the item is the package, and the file and its destination
// are kept beside it.
class unpack_file_extract_error : public AlertClone<unpack_file_extract_error, unpack_error> {
 public:
  unpack_file_extract_error(std::int32_t errorValue, AlertContext context, const wchar_t* package,
                            const wchar_t* file, const wchar_t* destination, const wchar_t* errorText)
      : AlertClone(errorValue, context, package), pvt_file(file), pvt_destination(destination),
        pvt_name(String(L"extract file error: ") + String(errorText)) {}
  const wchar_t* GetName() const override { return pvt_name.c_str(); }
  String GetDetail() const override {
    // Package p.bin, file a.dat and destination C:\g give name="p.bin" file="a.dat" to="C:\g".
    return String::Format(L"%s file=\"%s\" to=\"%s\"", unpack_error::GetDetail(), pvt_file, pvt_destination);
  }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
  const String& GetFile() const { return pvt_file; }
  const String& GetDestination() const { return pvt_destination; }

 private:
  String pvt_file;
  String pvt_destination;
  String pvt_name;
};

// --- updater modules ---------------------------------------------------------

class updater_alert : public ItemAlert {
 public:
  updater_alert(AlertContext context, const wchar_t* updater) : ItemAlert(context, updater) {}
};

// Reports one updater, named by the item text.
class updater_complete_alert : public AlertClone<updater_complete_alert, updater_alert> {
 public:
  using AlertClone::AlertClone;
  const wchar_t* GetName() const override { return L"updater has finished"; }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_PROGRESS; }
};

// Has no message of its own, unlike updater_inner_error, so the updater's name is all its detail
// can show.
class updater_load_error : public AlertClone<updater_load_error, updater_alert> {
 public:
  using AlertClone::AlertClone;
  const wchar_t* GetName() const override { return L"load updater error"; }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
};

class updater_inner_error : public AlertClone<updater_inner_error, updater_alert> {
 public:
  updater_inner_error(AlertContext context, const wchar_t* updater, const wchar_t* what, const wchar_t* message)
      : AlertClone(context, updater), pvt_what(what), pvt_message(message) {}
  const wchar_t* GetName() const override { return L"updater's inner error"; }
  String GetDetail() const override {
    // Updater u.dll with what "copy" and message "denied" gives name="u.dll" (copy : denied).
    return String::Format(L"name=\"%s\" (%s : %s)", GetItem(), pvt_what, pvt_message);
  }
  std::int32_t GetCategory() const override { return ALERT_CATEGORY_ERROR; }
  const String& GetWhat() const { return pvt_what; }
  const String& GetMessage() const { return pvt_message; }

 private:
  String pvt_what;
  String pvt_message;
};

// --- disk full ---------------------------------------------------------------

// Posted by the unpacking for the disk-full codes 39 and 112 and the value 0x80070070.
class file_disk_full_error : public SysException {
 public:
  // The code goes on unchanged. 0x80070070 is the HRESULT form of 112, as 0x70 is 112, so a
  // receiver that compares codes has to know both forms.
  explicit file_disk_full_error(std::uint32_t code) : SysException(code, nullptr, 0, nullptr) {}
  // Without this override a clone would not keep this class, and a receiver that tests for a full
  // disk by class would miss it.
  std::unique_ptr<Alert> Clone() const override { return std::make_unique<file_disk_full_error>(*this); }
};

}  // namespace qx
