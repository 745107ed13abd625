// The lines of a check list and the names of the listed files' downloads.
#include "Actions/Integrity/IntegrityFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A refused line gives an empty optional, while a number that can't be read gives 0 and the line
// still counts.
TEST(CheckListLineTest, FieldsAreSplitAtTabs) {
  struct Case {
    std::string line;
    std::optional<CheckListLine> expected;
  };
  // In the third row the tab and form feed before the path are dropped, the blanks around 7 are
  // ignored, the hex value is read with its 0x, and the empty fields at the end do no harm. A
  // leading tab is therefore no empty path: "\t10\tff" leaves two fields, one too few. A fourth
  // field with text must be the missing mark, and a carriage return after it is tolerated.
  const Case cases[] = {
      {"data/a b.pak\t1234\t1a2b3c4d", CheckListLine{"data/a b.pak", 1234, 0x1A2B3C4D, false}},
      {"x.dll\t10\tff\tMISSING\r", CheckListLine{"x.dll", 10, 0xFF, true}},
      {"\t\fmaps\\Green Valley.map\t 7 \t0x00000010\t\t", CheckListLine{"maps\\Green Valley.map", 7, 0x10, false}},
      {"x.dll 10 ff missing", std::nullopt},  // blanks separate nothing
      {"x.dll\t10", std::nullopt},
      {"x.dll\t10\tff\tstale", std::nullopt},
      {"\t10\tff", std::nullopt},
      {"x.dll\tten\tzz", CheckListLine{"x.dll", 0, 0, false}},  // read as a stream reads numbers
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto read = ReadCheckListLine(c.line);
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    // Both sides are empty here, since the assertion above has matched them, so there is nothing
    // to dereference.
    if (!read) continue;
    EXPECT_EQ(read->path, c.expected->path);
    EXPECT_EQ(read->size, c.expected->size);
    EXPECT_EQ(read->checksum, c.expected->checksum);
    EXPECT_EQ(read->missing, c.expected->missing);
  }
}

// Literal values pin the hash, because another result would change the download names of the same
// folder. An empty folder name still gives eight digits, all zero.
TEST(CheckListLineTest, DownloadNamesArePrefixedWithTheirFoldersHash) {
  EXPECT_EQ(MakeFolderHashPrefix(L""), L"00000000");
  EXPECT_EQ(MakeFolderHashPrefix(L"a"), L"9E377A1A");
  EXPECT_EQ(MakeFolderHashPrefix(L"bin"), L"FB52A530");
}

// The log names a file's state by number: the comparison's, or where it stands in the fetch chain.
TEST(IntegrityFileTest, StateNumbersOfTheLogStayAsTheyWere) {
  struct Case {
    IntegrityCheck check;
    FetchSource source;
    bool busy;
    FetchStage stage;
    std::int32_t number;
  };
  // For a damaged file the source picks a pair of numbers and busy the second of the pair, as with
  // HttpProbe: 4 waiting, 5 busy. A torrent that is whole and no longer busy has 10 to itself.
  const Case cases[] = {
      {IntegrityCheck::Listed, FetchSource::None, false, FetchStage::Missing, 1},
      {IntegrityCheck::Checking, FetchSource::None, false, FetchStage::Missing, 2},
      {IntegrityCheck::Damaged, FetchSource::None, false, FetchStage::Missing, 3},
      {IntegrityCheck::Damaged, FetchSource::HttpProbe, false, FetchStage::Missing, 4},
      {IntegrityCheck::Damaged, FetchSource::HttpProbe, true, FetchStage::Missing, 5},
      {IntegrityCheck::Damaged, FetchSource::TorrentFile, false, FetchStage::Missing, 6},
      {IntegrityCheck::Damaged, FetchSource::TorrentFile, true, FetchStage::Missing, 7},
      {IntegrityCheck::Damaged, FetchSource::Torrent, false, FetchStage::Missing, 8},
      {IntegrityCheck::Damaged, FetchSource::Torrent, true, FetchStage::Missing, 9},
      {IntegrityCheck::Damaged, FetchSource::Torrent, false, FetchStage::Whole, 10},
      {IntegrityCheck::Damaged, FetchSource::Http, false, FetchStage::Missing, 11},
      {IntegrityCheck::Damaged, FetchSource::Http, true, FetchStage::Missing, 12},
      {IntegrityCheck::Valid, FetchSource::None, false, FetchStage::Missing, 13},
  };
  for (const Case& c : cases) {
    IntegrityFile file;
    file.check = c.check;
    EXPECT_EQ(file.StateNumber(FetchState{c.stage, c.source, 0, c.busy}), c.number) << c.number;
  }
  // A valid file is out of the chain, wherever its fetch stood.
  IntegrityFile file;
  // The check outranks the fetch state: a whole file from Http still gives 13.
  file.check = IntegrityCheck::Valid;
  EXPECT_EQ(file.StateNumber(FetchState{FetchStage::Whole, FetchSource::Http, 10, false}), 13);
}

}  // namespace
