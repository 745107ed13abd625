/*
 * One sample message is turned into text and into bytes, and both results are compared with
 * literals, so a change of order, width or label fails here. The two forms carry different fields:
 * the text leaves out extra, while the bytes leave out protocol and type. A default message covers
 * empty fields.
 */
#include "Base/qxLauncherCommandMessage.h"

#include <gtest/gtest.h>

namespace {

LauncherCommandMessage Sample() {
  LauncherCommandMessage m;
  m.type = L"check";
  m.protocol = 1;
  m.key = L"k";
  m.root = L"/games";
  m.locUid = L"U";
  m.extra = L"x";
  m.check_timeout = 2;
  m.install_timeout = 3;
  m.update = 2;
  m.first_check_timeout = 4;
  m.force_op_timeout = 5;
  m.pid = 77;
  m.mode = 3;
  m.title = L"T t";
  m.upgraded = true;
  return m;
}

TEST(LauncherCommandMessageTest, TextForm) {
  EXPECT_EQ(Sample().ToString(),
            L"protocol=1; type=check; key=k; locUid=U; update=install(2); install_timeout=3; check_timeout=2; "
            L"first_check_timeout=4; force_op_timeout=5; pid=77; mode=-background; title=T t; root=/games; upgraded=1");
  LauncherCommandMessage plain;
  // The 22 characters end just after "key": an untouched message has protocol 0, and an empty type
  // still prints its label and separator.
  EXPECT_EQ(plain.ToString().substr(0, 22), L"protocol=0; type=; key");
}

TEST(LauncherCommandMessageTest, BytePacking) {
  // The two old bytes must be gone afterwards, since Pack replaces the buffer's content rather
  // than appending to it.
  std::vector<std::uint8_t> bytes{9, 9};
  ASSERT_TRUE(Sample().Pack(bytes));
  // Each text is preceded by a four-byte little-endian length in bytes, not characters, without a
  // terminator: "/games" has 6 characters, so 12.
  const std::vector<std::uint8_t> expected = {
      2, 0, 0, 0, 'k', 0,                                        // key
      12, 0, 0, 0, '/', 0, 'g', 0, 'a', 0, 'm', 0, 'e', 0, 's', 0,  // root
      2, 0, 0, 0, 'U', 0,                                        // locUid
      2, 0, 0, 0, 'x', 0,                                        // the further text
      3, 0, 0, 0,                                                // install_timeout
      2, 0, 0, 0,                                                // check_timeout
      4, 0, 0, 0,                                                // first_check_timeout
      2, 0, 0, 0,                                                // update
      77, 0, 0, 0,                                               // pid
      3, 0, 0, 0,                                                // mode
      6, 0, 0, 0, 'T', 0, ' ', 0, 't', 0,                        // title
      5, 0, 0, 0,                                                // force_op_timeout
      1,                                                         // upgraded
  };
  EXPECT_EQ(bytes, expected);
}

}  // namespace
