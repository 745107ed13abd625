// Two runs in one process, each with its own context: neither sees the other's
// folders, part or fetch settings.
#include "Activities/UpdateRun.h"

#include <gtest/gtest.h>

namespace {

using qx::String;

UpdateContext ContextAt(const String& game, const String& part, std::uint32_t speedLimit) {
  UpdateContext context;
  context.gameFolder = game;
  context.patchFolder = game + L"/Updates";
  context.workFolder = game + L"/UpdatesData";
  context.startPart = part;
  context.fetch.speedLimit = speedLimit;
  return context;
}

TEST(UpdateRunStateTest, TwoRunsKeepTheirOwnFoldersPartsAndSettings) {
  UpdateRun first(L"");
  UpdateRun second(L"");
  first.Begin(ContextAt(L"/first", L"client", 1024));
  second.Begin(ContextAt(L"/second", L"content", 0));

  qx::PatchInfo::ArchiveVolumeFile volume;
  volume.name = L"a.qxpkg.001";
  const FetchJob firstJob = VolumeFetchJob(first.context, volume);
  const FetchJob secondJob = VolumeFetchJob(second.context, volume);
  EXPECT_EQ(firstJob.file, L"/first/Updates/a.qxpkg.001");
  EXPECT_EQ(firstJob.partialFile, L"/first/Updates/a.qxpkg.001.download");
  EXPECT_EQ(firstJob.torrentFile, L"/first/Updates/a.qxpkg.001.torrent");
  EXPECT_EQ(secondJob.file, L"/second/Updates/a.qxpkg.001");
  EXPECT_EQ(first.context.PartFolder(L"client"), L"/first/UpdatesData/client/");
  EXPECT_EQ(second.context.PartFolder(L"client"), L"/second/UpdatesData/client/");

  EXPECT_EQ(first.CurrentPart(), L"client");
  EXPECT_EQ(second.CurrentPart(), L"content");
  EXPECT_EQ(first.RunFetchSettings().speedLimit, 1024u);
  EXPECT_EQ(second.RunFetchSettings().speedLimit, 0u);
  // Without a provider a run answers with the values it started with.
  EXPECT_EQ(second.context.TransportNow(), TRANSPORT_COMBINED);
}

}  // namespace
