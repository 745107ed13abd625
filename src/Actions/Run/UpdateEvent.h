#pragma once
// One thing that happened in an update run, as a value of its own kind: each kind
// is a small struct in namespace event with the facts it carries, and UpdateEvent
// is any of them. The presenter words them for the page and the log and the
// statistics count them, each as a table that takes every kind by its type (or
// lists it among those it leaves alone), checked by the compiler; nothing here
// speaks the page's language.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Actions/Run/FetchStage.h"
#include "Actions/Run/UpdateError.h"
#include "Base/qxAlert.h"
#include "Base/qxString.h"
#include "Stats/StatisticsDownloadItem.h"
#include "Torrent/ProgressMeter.h"
#include "Torrent/Torrents.h"

namespace event {

// The run.
struct RunCreated {};
struct RunStateChanged {};  // a run began or ended
struct StageChanged {};
// The run failed; everything about the failure is in the error.
struct UpdateFailed {
  UpdateError error{};
};

// A part.
struct PartStarted {};
struct PartQueryStarted {};
// A failed part is given up: its chain goes back to the app type next (what the
// statistics say of the failure speaks of the chain as it still is).
struct PartFailed {};
// After a failure, the chain's parts are as the app type has them again.
struct ChainRestored {
  bool changed = false;       // the restore changed the parts' state
  bool retryOffered = false;  // the player may try the part again
};
struct AnswerTaken {
  bool reached = false;  // the parts done reach the app type
};
struct AnswerSaved {};
struct InstallationStarted {
  qx::String part{};
  qx::String version{};  // the version the answer brings the part to
};
struct DownloadStarted {
  qx::String version{};
};
struct DownloadFinished {};
struct PartFinished {
  qx::String part{};
};
// The run found the launcher's staged files still to be applied: it restarts the launcher instead.
struct StagedUpdatesFound {};
// A part's integrity check goes first: it was asked for, or it started and did not finish.
struct IntegrityFirst {
  qx::String part{};
  bool started = false;
};
// The install step begins, with the updaters alone or the packages.
struct InstallBegun {
  bool updatersOnly = false;
};
// The check list of the launcher's staged files is asked for; or the version has none.
struct StagedListAsked {
  qx::String url{};
};
struct StagedListMissing {};

// The downloads.
struct PreviousDownloads {
  std::vector<StatisticsDownloadItem> downloads{};  // those since the last query
};
struct FetchPhaseStarted {
  qx::String httpName{};  // the CDN's
};
struct FetchPhaseFinished {};
struct FetchStarted {
  FetchSource source = FetchSource::None;
};
// An attempt or a source of a volume failed; the download goes on.
struct FetchInterrupted {};
struct TorrentFetched {
  StatisticsDownloadItem download{};
};
struct HttpFetched {
  StatisticsDownloadItem download{};
  qx::String httpName{};  // the CDN's
};
struct FetchProgress {
  ProgressMeter meter{};
  bool bytesCame = false;        // before any byte came, the bar counts the bound down
  std::int32_t boundSeconds = 0;
};
struct TorrentDownloadRate {
  std::uint32_t bytesPerSecond = 0;
};
struct TorrentSessionEnded {
  qx::ptp::SessionStatus session{};
};

// A fetch's facts, as its driver (FetchRun) tells them: each of one file, by its
// index in the fetch, and of whose fetch it is. The requests of the torrent-file
// stage (torrent files and looks) are numbered from 1 as they are named, a few
// ahead of their answers; the files over HTTP by their place in that stage, from 1.
// What a request (a torrent file's, a look's) or a transfer over HTTP came back with.
struct FetchReply {
  std::shared_ptr<const qx::Alert> error{};  // a failure's; none for a reply kept whole
  std::int32_t status = 0;                   // the server's, of a failed attempt or a request; 0: none came
  bool local = false;                        // the file failed, not the network
  bool slow = false;                         // the attempt ended by time
  bool unkept = false;                       // a torrent file came but could not be kept
  std::optional<std::int64_t> refusedSize{};  // what a reply refused for its size would have given
  // The reply as it came, for the log: the length announced, the transfer layer's
  // result and its text, the body of a failed reply.
  double contentLength = 0;
  std::int32_t transferCode = 0;
  std::string transferText{};
  std::string errorBody{};
};
// A request of the torrent-file stage named, before it is sent: the file's torrent
// file, or a look at the file (probe).
struct RequestNamed {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  std::uint32_t request = 0;
  bool probe = false;
  qx::String name{};      // the file's, as its caller's words give it
  qx::String download{};  // the name of its download
  qx::String url{};       // of the torrent file, or of the file for a look
};
// Torrent files.
struct TorrentFileRequested {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  std::uint32_t request = 0;
  std::int32_t attempt = 0;
  qx::String url{};
};
struct TorrentFileArrived {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  std::uint32_t request = 0;
  qx::String name{};  // the file's
  FetchReply reply{};
};
// An attempt failed: another follows (again), the file went on (to HTTP, or to its
// look: looked), or neither and the chain gave it up.
struct TorrentFileFailed {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  std::uint32_t request = 0;
  qx::String torrentFile{};  // on disk
  qx::String url{};
  FetchReply reply{};
  bool again = false;
  bool givenUp = false;
  bool looked = false;
  std::int32_t level = 0;  // the log's, as the chain has a failed BitTorrent source
};
// Another torrent file came too slowly: the file's request was stopped (requested)
// or never sent, and the file went on.
struct TorrentFileLeft {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  std::uint32_t request = 0;  // 0: it was never named
  qx::String url{};
  qx::String download{};
  bool requested = false;
  std::int32_t level = 0;
};
// Looks at files (HEAD): found there; failed, the file given up where it stood;
// never sent, or stopped, as the service stopped answering.
struct ProbeAnswered {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  std::uint32_t request = 0;
  FetchReply reply{};
};
struct ProbeFailed {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  std::uint32_t request = 0;
  qx::String name{};
  qx::String url{};
  FetchReply reply{};
};
struct ProbeNotSent {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  qx::String name{};
  qx::String url{};
};
// Torrents.
struct TorrentAdded {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
};
// The session refused the torrent: the file went on (fellBack), or the torrents end.
struct TorrentRefused {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  qx::String name{};
  qx::String torrentFile{};
  bool fellBack = false;
  std::int32_t level = 0;
};
// The first torrents are in the session.
struct TorrentsStarted {
  FetchOwner whose = FetchOwner::Update;
};
// Anything else the session says, of a file (none: of no file).
struct TorrentNews {
  FetchOwner whose = FetchOwner::Update;
  std::optional<std::size_t> file{};
  qx::String name{};  // the file's
  std::shared_ptr<const qx::Alert> alert{};
};
// The torrent failed: the file went on to HTTP, or, final, the torrents end.
struct TorrentFailed {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  qx::String name{};
  std::shared_ptr<const qx::Alert> alert{};
  bool final = false;
};
// An error of the session itself ended the torrents.
struct TorrentSessionFailed {
  FetchOwner whose = FetchOwner::Update;
  std::shared_ptr<const qx::Alert> alert{};
  std::int32_t level = 0;
};
// HTTP: a file named ahead of its transfer, with what its download holds already
// (a plain file there: its size).
struct HttpNamed {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  std::uint32_t request = 0;
  qx::String name{};
  std::uint64_t size = 0;
  qx::String url{};
  qx::String path{};  // the download
  std::optional<std::uint64_t> present{};
};
struct HttpRequested {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  std::uint32_t request = 0;
  std::int32_t attempt = 0;
  qx::String name{};
  std::uint64_t size = 0;
  qx::String url{};
  // The bytes of the fetch on disk as the attempt begins, and of the whole fetch.
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
// An attempt failed: another follows (again), or the fetch ends.
struct HttpFailed {
  FetchOwner whose = FetchOwner::Update;
  std::size_t file = 0;
  std::uint32_t request = 0;
  qx::String name{};
  std::uint64_t size = 0;
  qx::String path{};  // the download
  FetchReply reply{};
  bool again = false;
};

// The clearing stages.
// A clearing stage begins: the update data's folders first, or the old update files at the end.
struct ClearingBegun {
  bool oldFiles = false;
};
// The update data's temp folder could not be made; the run goes on without it.
struct TempFolderFailed {
  qx::String what{};
  qx::String detail{};
};
struct ClearingStarted {};
struct ClearingProgress {
  std::int32_t percent = 0;
};
struct ClearingFinished {};

// The extraction.
struct EarlierDownloadFound {};
struct EarlierUnpackFound {};
struct ReportVersions {
  qx::String language{};
  qx::String from{};
  qx::String to{};
};
struct PackageOpened {
  qx::String name{};
  std::uint64_t size = 0;
  std::uint64_t unpackedSize = 0;
};
// A package could not be opened: unusable (its volumes are to come again), or for another cause.
struct PackageOpenFailed {
  qx::String name{};
  qx::String volumes{};  // its volumes' names, comma separated
  bool unusable = false;
  qx::String what{};
  qx::String detail{};
};
// A package is unpacked whole and marked so; or its mark could not be made.
struct PackageExtracted {
  qx::String name{};
};
struct UnpackMarkFailed {
  qx::String marker{};
  qx::String what{};
  qx::String detail{};
};
// The unpacking stopped: a package failed (none named when the unpack itself did),
// or the disk of the unpack folder ran full.
struct PackageUnpackFailed {
  qx::String name{};
  qx::String what{};
  qx::String detail{};
  qx::String fullDrive{};  // the full disk's root; empty unless it ran full
};
// An unusable package's volumes are deleted, to come again.
struct InvalidPackageDeleted {
  qx::String volumes{};
};
struct UnpackingShown {};
struct UnpackProgress {
  std::int32_t percent = 0;
};
struct UnpackStarted {};
struct PackageUnpackStarted {
  qx::String firstVolume{};
};
struct PackageUnpacked {
  qx::String firstVolume{};
};
struct UnpackFinished {
  bool succeeded = false;
};
struct UnpackInterrupted {};

// The last stage.
struct UpdateCompleted {};
struct ClientFound {};
struct LaunchAllowed {
  bool allowed = false;  // the parts done reach the app type
};

// The update query.
struct QueryAsking {
  qx::String address{};
  bool forAnswer = false;  // asks for the answer, not only the news
};
struct QuerySent {};
struct NewsFound {
  qx::String address{};
};

// A part's integrity check.
struct IntegrityRequested {};
struct IntegrityInfoAddress {
  qx::String address{};
};
struct IntegrityStarted {};
struct IntegrityInfoShown {};
struct IntegrityCheckShown {};
struct IntegrityFetchStarted {
  FetchSource source = FetchSource::None;
};
struct IntegrityFetchProgress {
  ProgressMeter meter{};
  bool bytesCame = false;
  std::int32_t boundSeconds = 0;
};
struct IntegrityFileChecked {
  std::int32_t percent = 0;
};
// The check's own course: it begins for a part and asks the service where the
// part's check lists are, each request named before the first is sent; a list's
// base is read from the answer, and the lists are asked for.
struct IntegrityBegun {
  qx::String part{};
};
struct IntegrityInfoAsked {};
// No service to ask is configured (level: a warning while the part is not up to date).
struct IntegrityServiceMissing {
  std::int32_t level = 0;
};
struct IntegrityRequestNamed {
  std::uint32_t request = 0;
  qx::String url{};
};
// The information came whole (status 0: no status line); or its request failed
// (started: it was sent).
struct IntegrityInfoReplied {
  std::uint32_t request = 0;
  qx::String url{};
  std::int32_t status = 0;
  double contentLength = 0;
  std::uint32_t size = 0;
};
struct IntegrityInfoFailed {
  std::int32_t level = 0;
  std::uint32_t request = 0;
  qx::String url{};
  bool started = true;
  FetchReply reply{};
};
// The answer gave no place for the lists: its opening, as the log shows it.
struct IntegrityInfoInvalid {
  std::int32_t level = 0;
  qx::String excerpt{};
};
struct IntegrityListBase {
  qx::String base{};
};
struct IntegrityListsAsked {};
// A list came whole; or it failed, which fails the check.
struct IntegrityListCame {
  std::uint32_t request = 0;
};
struct IntegrityListFailed {
  std::int32_t level = 0;
  std::uint32_t request = 0;
  std::shared_ptr<const qx::Alert> error{};
};
// A list's line was dropped: its list is not known, or its file is listed already.
struct IntegrityListStray {
  std::uint32_t request = 0;
};
struct IntegrityListDuplicate {
  qx::String name{};
  std::uint64_t checksum = 0;
  std::uint64_t heldChecksum = 0;
};
// No file listed needs its original.
struct IntegrityNothingDamaged {};
// The check ends for the part: complete, or skipped (the part is installed anew).
struct IntegrityCheckEnded {
  qx::String part{};
  bool skipped = false;
};
// The check stops: failed, or over; a requested check of an up-to-date part that
// failed is no critical error, and one that got no list waits for the next version.
struct IntegrityStopped {
  qx::String part{};
  bool failedLatest = false;
  bool putOff = false;
};
// An original came whole, by BitTorrent (alert: the session's ptp_complete_alert)
// or over HTTP (its request).
struct OriginalWhole {
  FetchOwner whose = FetchOwner::Repair;
  qx::String name{};
  std::uint32_t request = 0;
  std::shared_ptr<const qx::Alert> alert{};
};
struct IntegrityFileRepaired {
  std::uint64_t bytes = 0;
};
struct IntegrityFinished {
  std::uint64_t repairedBytes = 0;
  bool shownComplete = false;
};

// A part's installation; the worker's events come from its thread.
struct InstallStarted {};
struct InstallFinished {
  bool succeeded = false;
};
struct DiffsStarted {};
struct DiffsFinished {};
struct DiffsFinishedAhead {
  std::uint32_t milliseconds = 0;
};
struct DiffDecodeStarted {};
struct DiffDecodeFinished {
  qx::String file{};  // the difference file
  std::int32_t code = 0;  // the decode's
};
struct DiffDecodeTakenAhead {
  qx::String file{};
  std::int32_t code = 0;
  std::uint32_t milliseconds = 0;
  bool counted = false;  // a decode a stop ended is not counted
};
struct InstallInterrupted {};
// A file that could not be patched asks for the part's check.
struct IntegrityRequestAdded {};
struct InstallShown {
  qx::String title{};  // the part's
  bool updatersOnly = false;
};
struct InstallAlertTaken {};
struct DiffsApplying {};
struct UpdatersStarting {
  qx::String title{};
};
struct InstallAlertFailed {};
// The installation's progress.
struct InstallProgress {
  qx::String title{};
  std::int32_t percent = 0;
};
struct UpdatersProgress {
  qx::String title{};
  std::int32_t percent = 0;
};
struct InstallClearProgress {
  qx::String title{};
  std::int32_t percent = 0;
};
struct InstallEnded {
  qx::String title{};
  bool reached = false;  // the parts done reach the app type
  bool failed = false;
};

}  // namespace event

using UpdateEvent = std::variant<
    event::RunCreated, event::RunStateChanged, event::StageChanged, event::UpdateFailed, event::PartStarted,
    event::PartQueryStarted, event::PartFailed, event::ChainRestored, event::AnswerTaken, event::AnswerSaved,
    event::InstallationStarted, event::DownloadStarted, event::DownloadFinished, event::PartFinished,
    event::PreviousDownloads, event::FetchPhaseStarted, event::FetchPhaseFinished, event::FetchStarted,
    event::FetchInterrupted, event::TorrentAdded, event::TorrentFetched, event::HttpFetched, event::FetchProgress,
    event::TorrentDownloadRate, event::TorrentSessionEnded, event::TorrentFileRequested, event::TorrentFileArrived,
    event::TorrentFileFailed, event::TorrentFileLeft, event::ProbeAnswered, event::ProbeFailed, event::ProbeNotSent,
    event::TorrentRefused, event::TorrentsStarted, event::TorrentNews, event::TorrentFailed,
    event::TorrentSessionFailed, event::RequestNamed, event::HttpNamed, event::HttpRequested, event::HttpFailed,
    event::ClearingStarted,
    event::ClearingProgress, event::ClearingFinished, event::EarlierDownloadFound, event::EarlierUnpackFound,
    event::ReportVersions, event::PackageOpened, event::UnpackingShown, event::UnpackProgress, event::UnpackStarted,
    event::PackageUnpackStarted, event::PackageUnpacked, event::UnpackFinished, event::UnpackInterrupted,
    event::UpdateCompleted, event::ClientFound, event::LaunchAllowed, event::QueryAsking, event::QuerySent,
    event::NewsFound, event::IntegrityRequested, event::IntegrityInfoAddress, event::IntegrityStarted,
    event::IntegrityInfoShown, event::IntegrityCheckShown, event::IntegrityFetchStarted,
    event::IntegrityFetchProgress, event::IntegrityFileChecked, event::OriginalWhole, event::IntegrityFileRepaired,
    event::IntegrityFinished, event::InstallStarted, event::InstallFinished, event::DiffsStarted,
    event::DiffsFinished, event::DiffsFinishedAhead, event::DiffDecodeStarted, event::DiffDecodeFinished,
    event::DiffDecodeTakenAhead, event::InstallInterrupted, event::IntegrityRequestAdded, event::InstallShown,
    event::InstallAlertTaken, event::DiffsApplying, event::UpdatersStarting, event::InstallAlertFailed,
    event::InstallProgress, event::UpdatersProgress, event::InstallClearProgress, event::InstallEnded,
    event::StagedUpdatesFound, event::IntegrityFirst, event::InstallBegun, event::StagedListAsked,
    event::StagedListMissing, event::PackageOpenFailed, event::PackageExtracted, event::UnpackMarkFailed,
    event::PackageUnpackFailed, event::InvalidPackageDeleted, event::ClearingBegun, event::TempFolderFailed,
    event::IntegrityBegun, event::IntegrityInfoAsked, event::IntegrityServiceMissing,
    event::IntegrityRequestNamed, event::IntegrityInfoReplied, event::IntegrityInfoFailed, event::IntegrityInfoInvalid,
    event::IntegrityListBase, event::IntegrityListsAsked, event::IntegrityListCame, event::IntegrityListFailed,
    event::IntegrityListStray, event::IntegrityListDuplicate, event::IntegrityNothingDamaged,
    event::IntegrityCheckEnded, event::IntegrityStopped>;

// The kinds a table leaves alone, listed by their types.
template <typename... Kinds>
struct EventKinds {};

// Lists of kinds put together into one.
template <typename... Lists>
struct JoinKinds;
template <typename... Kinds>
struct JoinKinds<EventKinds<Kinds...>> {
  using type = EventKinds<Kinds...>;
};
template <typename... First, typename... Second, typename... Rest>
struct JoinKinds<EventKinds<First...>, EventKinds<Second...>, Rest...>
    : JoinKinds<EventKinds<First..., Second...>, Rest...> {};
template <typename... Lists>
using JoinedKinds = typename JoinKinds<Lists...>::type;

// The steps' own facts, told for the log alone: the page's and the statistics'
// tables leave them, as does the repair's fetch table.
using StepLogFacts = EventKinds<
    event::StagedUpdatesFound, event::IntegrityFirst, event::InstallBegun, event::StagedListAsked,
    event::StagedListMissing, event::PackageOpenFailed, event::PackageExtracted, event::UnpackMarkFailed,
    event::PackageUnpackFailed, event::InvalidPackageDeleted, event::ClearingBegun, event::TempFolderFailed,
    event::IntegrityBegun, event::IntegrityInfoAsked, event::IntegrityServiceMissing, event::IntegrityRequestNamed,
    event::IntegrityInfoReplied, event::IntegrityInfoFailed, event::IntegrityInfoInvalid, event::IntegrityListBase,
    event::IntegrityListsAsked, event::IntegrityListCame, event::IntegrityListFailed, event::IntegrityListStray,
    event::IntegrityListDuplicate, event::IntegrityNothingDamaged, event::IntegrityCheckEnded,
    event::IntegrityStopped>;

template <typename Kind, typename List>
inline constexpr bool kListedKind = false;
template <typename Kind, typename... Listed>
inline constexpr bool kListedKind<Kind, EventKinds<Listed...>> = (std::is_same_v<Kind, Listed> || ...);

namespace event_table {

// One kind, checked: the table takes it, or lists it as left alone, never both.
template <typename Table, typename Ignored, typename Kind>
constexpr bool Covers() {
  constexpr bool takes = std::is_invocable_v<const Table&, const Kind&>;
  constexpr bool ignores = kListedKind<Kind, Ignored>;
  static_assert(takes || ignores, "the table neither takes this kind of event nor lists it among those it leaves");
  static_assert(!(takes && ignores), "the table takes this kind of event and lists it among those it leaves");
  return takes;
}

template <typename Table, typename Ignored, typename... Kinds>
constexpr bool CoversAll(const std::variant<Kinds...>*) {
  (Covers<Table, Ignored, Kinds>(), ...);
  return true;
}

}  // namespace event_table

// Gives the event to the table when the table takes its kind. Every kind of
// UpdateEvent must be taken by the table or listed in Ignored: a kind added to
// UpdateEvent and forgotten by a table does not build.
template <typename Ignored, typename Table>
void VisitEvent(const Table& table, const UpdateEvent& event) {
  static_assert(event_table::CoversAll<Table, Ignored>(static_cast<const UpdateEvent*>(nullptr)));
  std::visit(
      [&table](const auto& kind) {
        if constexpr (!kListedKind<std::decay_t<decltype(kind)>, Ignored>) table(kind);
      },
      event);
}

// Whose fetch the event tells of: the owner a fetch's facts carry; any other kind is the update's.
inline FetchOwner OwnerOf(const UpdateEvent& event) {
  return std::visit(
      [](const auto& kind) {
        if constexpr (requires { kind.whose; }) {
          return kind.whose;
        } else {
          return FetchOwner::Update;
        }
      },
      event);
}

// Whether the table takes the event's kind (rather than leaving it alone).
template <typename Ignored>
bool TakesEvent(const UpdateEvent& event) {
  return std::visit([](const auto& kind) { return !kListedKind<std::decay_t<decltype(kind)>, Ignored>; }, event);
}
