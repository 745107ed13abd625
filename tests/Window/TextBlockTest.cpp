/*
 * Checks how one, two or three texts are laid out in one block, by comparing its characters with
 * literals, and that a holder finds each text again by index.
 */
#include "Window/TextBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The block's characters, zeros included.
std::wstring Characters(const wchar_t* block, std::size_t count) { return std::wstring(block, count); }

TEST(TextBlockTest, Layouts) {
  struct Case {
    wchar_t* block;
    std::wstring expected;
  };
  // The explicit lengths keep the zeros in the expected strings. A pair puts one extra zero
  // between its texts: "ab" and "c" take 2 + 2 + 1 + 1 = 6 characters. Null texts in a pair count
  // as empty ones, which leaves three zeros.
  const Case cases[] = {
      {MakeSingleBlock(L"abc"), std::wstring(L"abc\0", 4)},
      {MakeSingleBlock(L""), std::wstring(L"\0", 1)},
      {MakePairBlock(L"ab", L"c"), std::wstring(L"ab\0\0c\0", 6)},
      {MakePairBlock(nullptr, nullptr), std::wstring(L"\0\0\0", 3)},
      {MakePairBlock(L"", L"speed"), std::wstring(L"\0\0speed\0", 8)},
      {MakeTripleBlock(L"t", L"xy", L"id"), std::wstring(L"t\0\0xy\0\0id\0", 10)},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.block, nullptr);
    EXPECT_EQ(Characters(c.block, c.expected.size()), c.expected);
    FreeTextBlock(c.block);
  }
}

TEST(TextBlockTest, NullTextsThatMayNotBeNullMakeNoBlock) {
  EXPECT_EQ(MakeSingleBlock(nullptr), nullptr);
  EXPECT_EQ(MakeTripleBlock(L"a", nullptr, L"c"), nullptr);
}

TEST(TextBlockTest, HolderFindsEachText) {
  const TextBlockHolder triple(reinterpret_cast<std::uintptr_t>(MakeTripleBlock(L"title", L"", L"box")));
  EXPECT_STREQ(triple.Text(0), L"title");
  EXPECT_STREQ(triple.Text(1), L"");
  EXPECT_STREQ(triple.Text(2), L"box");
  const TextBlockHolder none(0);
  EXPECT_STREQ(none.Text(0), L"");
}

}  // namespace
