#pragma once
// The kinds of event the presenter's page table and its log table leave alone;
// each table takes every other kind, and the compiler holds it to that. A kind
// both leave is for the statistics only.
#include "Actions/Run/UpdateEvent.h"

using UnshownKinds = JoinedKinds<StepLogFacts, EventKinds<
    event::RunCreated, event::PartStarted, event::PartFailed, event::InstallationStarted, event::DownloadStarted,
    event::DownloadFinished, event::PartFinished, event::PreviousDownloads, event::FetchPhaseStarted,
    event::FetchPhaseFinished, event::FetchInterrupted, event::TorrentAdded, event::TorrentFetched,
    event::HttpFetched, event::TorrentDownloadRate, event::TorrentSessionEnded, event::EarlierDownloadFound,
    event::EarlierUnpackFound, event::ReportVersions, event::PackageOpened, event::UnpackStarted,
    event::PackageUnpackStarted, event::PackageUnpacked, event::UnpackFinished, event::UnpackInterrupted,
    event::QuerySent, event::IntegrityRequested, event::IntegrityInfoAddress, event::IntegrityStarted,
    event::IntegrityFileRepaired, event::InstallStarted, event::InstallFinished, event::DiffsStarted,
    event::DiffsFinished, event::DiffsFinishedAhead, event::DiffDecodeStarted, event::DiffDecodeFinished,
    event::DiffDecodeTakenAhead, event::InstallInterrupted, event::IntegrityRequestAdded, event::InstallAlertTaken,
    event::TorrentFileArrived, event::TorrentFileFailed, event::TorrentFileLeft, event::ProbeAnswered,
    event::ProbeFailed, event::ProbeNotSent, event::TorrentRefused, event::TorrentNews, event::TorrentFailed,
    event::TorrentSessionFailed, event::HttpFailed, event::RequestNamed, event::HttpNamed, event::OriginalWhole>>;

using UnloggedKinds = EventKinds<
    event::RunCreated, event::RunStateChanged, event::StageChanged, event::PartStarted, event::PartFailed,
    event::ChainRestored, event::AnswerTaken, event::AnswerSaved, event::InstallationStarted,
    event::DownloadStarted, event::PreviousDownloads, event::FetchPhaseStarted, event::FetchPhaseFinished,
    event::FetchStarted, event::FetchInterrupted, event::TorrentAdded, event::FetchProgress,
    event::TorrentDownloadRate, event::TorrentSessionEnded, event::ClearingStarted, event::ClearingProgress,
    event::ClearingFinished, event::EarlierDownloadFound, event::EarlierUnpackFound, event::ReportVersions,
    event::UnpackingShown, event::UnpackProgress, event::UnpackStarted, event::PackageUnpackStarted,
    event::PackageUnpacked, event::UnpackFinished, event::UnpackInterrupted, event::ClientFound,
    event::LaunchAllowed, event::QueryAsking, event::QuerySent, event::NewsFound, event::IntegrityRequested,
    event::IntegrityInfoAddress, event::IntegrityStarted, event::IntegrityInfoShown, event::IntegrityCheckShown,
    event::IntegrityFetchProgress, event::IntegrityFileChecked, event::IntegrityFileRepaired,
    event::IntegrityFinished, event::InstallStarted, event::InstallFinished, event::DiffsStarted,
    event::DiffsFinished, event::DiffsFinishedAhead, event::DiffDecodeStarted, event::DiffDecodeFinished,
    event::DiffDecodeTakenAhead, event::InstallInterrupted, event::IntegrityRequestAdded, event::InstallShown,
    event::InstallAlertTaken, event::DiffsApplying, event::UpdatersStarting, event::InstallAlertFailed,
    event::InstallProgress, event::UpdatersProgress, event::InstallClearProgress, event::InstallEnded,
    event::TorrentsStarted, event::RequestNamed, event::HttpNamed, event::ProbeAnswered, event::ProbeFailed,
    event::ProbeNotSent, event::OriginalWhole>;

// A repair's fetch has a log table of its own, which takes only the fetch's facts.
using RepairUnloggedKinds = JoinedKinds<StepLogFacts, EventKinds<
    event::RunCreated, event::RunStateChanged, event::StageChanged, event::UpdateFailed, event::PartStarted,
    event::PartQueryStarted, event::PartFailed, event::ChainRestored, event::AnswerTaken, event::AnswerSaved,
    event::InstallationStarted, event::DownloadStarted, event::DownloadFinished, event::PartFinished,
    event::PreviousDownloads, event::FetchPhaseStarted, event::FetchPhaseFinished, event::FetchStarted,
    event::FetchInterrupted, event::TorrentAdded, event::TorrentFetched, event::HttpFetched, event::FetchProgress,
    event::TorrentDownloadRate, event::TorrentSessionEnded, event::TorrentFileRequested, event::TorrentsStarted,
    event::HttpRequested, event::ClearingStarted, event::ClearingProgress, event::ClearingFinished,
    event::EarlierDownloadFound, event::EarlierUnpackFound, event::ReportVersions, event::PackageOpened,
    event::UnpackingShown, event::UnpackProgress, event::UnpackStarted, event::PackageUnpackStarted,
    event::PackageUnpacked, event::UnpackFinished, event::UnpackInterrupted, event::UpdateCompleted,
    event::ClientFound, event::LaunchAllowed, event::QueryAsking, event::QuerySent, event::NewsFound,
    event::IntegrityRequested, event::IntegrityInfoAddress, event::IntegrityStarted, event::IntegrityInfoShown,
    event::IntegrityCheckShown, event::IntegrityFetchStarted, event::IntegrityFetchProgress,
    event::IntegrityFileChecked, event::IntegrityFileRepaired, event::IntegrityFinished, event::InstallStarted,
    event::InstallFinished, event::DiffsStarted, event::DiffsFinished, event::DiffsFinishedAhead,
    event::DiffDecodeStarted, event::DiffDecodeFinished, event::DiffDecodeTakenAhead, event::InstallInterrupted,
    event::IntegrityRequestAdded, event::InstallShown, event::InstallAlertTaken, event::DiffsApplying,
    event::UpdatersStarting, event::InstallAlertFailed, event::InstallProgress, event::UpdatersProgress,
    event::InstallClearProgress, event::InstallEnded>>;
