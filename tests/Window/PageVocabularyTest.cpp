/*
 * Checks the translation between the launcher's numbers and the words used by the page, in both
 * directions, along with strict reading and plain writing of integers. Each test runs a small set
 * of values through free functions, with no window or shared state.
 */
#include "Window/PageVocabulary.h"

#include <gtest/gtest.h>

namespace {

TEST(PageVocabularyTest, NamesOfEachVocabulary) {
  struct Case {
    const wchar_t* (*name)(std::uint32_t);
    std::uint32_t value;
    const wchar_t* expected;
  };
  // A value past the end of a vocabulary gives an empty string, not null. For the automatic
  // update, 0 and 1 share one word and so do 2 and 3.
  const Case cases[] = {
      {StatusTypeName, 0, L"DOWNLOADING"},      {StatusTypeName, 5, L"COMPLETED"},
      {StatusTypeName, 6, L""},                 {ProgressButtonName, 0, L"NONE"},
      {ProgressButtonName, 3, L"CANCEL_DISABLED"}, {ProgressButtonName, 4, L"RETRY"},
      {ProgressButtonName, 5, L""},             {AutoUpdateControlName, 2, L"DISABLED"},
      {AutoUpdateControlName, 3, L""},          {EnableDisableName, 0, L"DISABLE"},
      {EnableDisableName, 1, L"ENABLE"},        {EnableDisableName, 2, L""},
      {ShowHideName, 1, L"SHOW"},               {ShowHideName, 7, L""},
      {AutoUpdateTypeName, 0, L"DISABLE"},      {AutoUpdateTypeName, 1, L"DISABLE"},
      {AutoUpdateTypeName, 2, L"ENABLE"},       {AutoUpdateTypeName, 3, L"ENABLE"},
      {AutoUpdateTypeName, 4, L""},             {AutoUpdateTypeName, 99, L""},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.name(c.value), c.expected) << c.value;
  EXPECT_STREQ(FlagText(true), L"TRUE");
  EXPECT_STREQ(FlagText(false), L"FALSE");
}

TEST(PageVocabularyTest, ReadersOfThePagesValues) {
  EXPECT_EQ(IsEnableText(L"ENABLE"), 1);
  EXPECT_EQ(IsEnableText(L"enable"), 0);
  EXPECT_EQ(IsEnableText(nullptr), 0);
  // The way back is not exact: 3 is written as ENABLE but read as 2, and any other text gives 1.
  EXPECT_EQ(AutoUpdateTypeFromText(L"ENABLE"), 2);
  EXPECT_EQ(AutoUpdateTypeFromText(L"DISABLE"), 1);
  EXPECT_EQ(AutoUpdateTypeFromText(L""), 1);
}

TEST(PageVocabularyTest, StrictIntegers) {
  struct Case {
    const wchar_t* text;
    std::int32_t expected;
  };
  // A leading blank is accepted, a trailing one is not. Bad or too large text gives 0, which
  // cannot be told from a real zero.
  const Case cases[] = {
      {L"42", 42},  {L" 42", 42}, {L"-7", -7}, {L"42 ", 0},          {L"4x2", 0},
      {L"", 0},     {nullptr, 0}, {L"x", 0},   {L"99999999999", 0}, {L"2147483647", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIntStrict(c.text), c.expected) << (c.text ? "text" : "null");
}

TEST(PageVocabularyTest, DecimalNumbers) {
  EXPECT_EQ(FormatDecimal(0), L"0");
  EXPECT_EQ(FormatDecimal(-131072), L"-131072");
  EXPECT_EQ(FormatDecimal(26214400), L"26214400");
}

}  // namespace
