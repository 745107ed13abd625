/*
 * Checks how a list of separate arguments becomes options with their values. A word that starts
 * with a dash not followed by a digit opens an option, and the words after it are its values until
 * the next option. The table test parses each list and reads it back through ValuesOf, then
 * compares the option names so that a surplus option is caught too. Quotes and blanks inside a
 * word never split it.
 */
#include "Config/qxCommandLine.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using qx::String;
using qx::utils::CommandLine;
using Values = std::vector<String>;

// Stays below GetValueCount because GetValue gives null past the last value, and a null must not
// be turned into a String.
Values ValuesOf(const CommandLine& line, const wchar_t* option) {
  Values values;
  for (std::size_t i = 0; i < line.GetValueCount(option); ++i) values.push_back(line.GetValue(option, i));
  return values;
}

// Values of a repeated option collect under one name: -select_target hd -protocol 3 -select_target
// sd gives two options, the first with hd and sd.
TEST(CommandLineTest, EachArgumentIsOneOptionOrOneValue) {
  const struct {
    const char* name;
    std::vector<String> arguments;
    std::vector<std::pair<const wchar_t*, Values>> options;  // every option there is
  } cases[] = {
      {"no arguments", {}, {}},
      {"values before any option are dropped", {L"stray", L"-background"}, {{L"-background", {}}}},
      {"repeated option",
       {L"-select_target", L"hd", L"-protocol", L"3", L"-select_target", L"sd"},
       {{L"-select_target", {L"hd", L"sd"}}, {L"-protocol", {L"3"}}}},
      {"negative number and lone dash", {L"-protocol", L"-5", L"-", L"y"}, {{L"-protocol", {L"-5"}}, {L"-", {L"y"}}}},
      {"quotes inside a value make no option",
       {L"-switch_to", L"x\" -select_target \"hd"}, {{L"-switch_to", {L"x\" -select_target \"hd"}}}},
      {"an option name after a blank inside a value",
       {L"-chains", L"/home/me/my games -background/chains.xml"},
       {{L"-chains", {L"/home/me/my games -background/chains.xml"}}}},
      {"a value that only looks quoted keeps its quotes", {L"-resources", L"\"-x\"", L"b"},
       {{L"-resources", {L"\"-x\"", L"b"}}}},
      {"empty values count", {L"-commit", L"", L"-resources", L"", L"de"},
       {{L"-commit", {L""}}, {L"-resources", {L"", L"de"}}}},
      {"blanks and tabs stay in a word", {L"-commit", L" v1\tv2 ", L"-check_updates\tnow"},
       {{L"-commit", {L" v1\tv2 "}}, {L"-check_updates\tnow", {}}}},
      {"a word with a blank that starts like an option is an option", {L"-x y", L"z"}, {{L"-x y", {L"z"}}}},
      {"names compare with case", {L"-Background", L"-background"}, {{L"-Background", {}}, {L"-background", {}}}},
      {"a byte that is no UTF-8 stays in its value", {L"-chains", L"/g\xDCFF/c.xml"},
       {{L"-chains", {L"/g\xDCFF/c.xml"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLine line;
    // Parse returns the number of distinct options, not the number of words.
    EXPECT_EQ(line.Parse(c.arguments), static_cast<int>(c.options.size()));
    std::set<String> names;
    for (const auto& [option, values] : c.options) {
      names.insert(option);
      EXPECT_EQ(ValuesOf(line, option), values) << String(option).ToUtf8();
    }
    EXPECT_EQ(line.GetOptionNames(), names);
  }
}

TEST(CommandLineTest, Queries) {
  CommandLine line({L"-resources", L"en", L"de", L"-background"});
  EXPECT_EQ(line.GetValueCount(L"-resources"), 2u);
  EXPECT_EQ(String(line.GetValue(L"-resources", 1)), L"de");
  EXPECT_EQ(line.GetValue(L"-resources", 2), nullptr);
  EXPECT_EQ(line.GetValue(L"-background", 0), nullptr);
  // An option without values and a missing option both answer 0 and null; HasOption is what tells
  // them apart.
  EXPECT_EQ(line.GetValueCount(L"-background"), 0u);
  EXPECT_EQ(line.GetValue(L"-missing", 0), nullptr);
  EXPECT_EQ(line.GetValueCount(L"-missing"), 0u);
  EXPECT_FALSE(line.HasOption(L"-missing"));
  // The dash is part of the name, so a query has to include it.
  EXPECT_FALSE(line.HasOption(L"background"));
  EXPECT_EQ(line.GetOptionNames(), (std::set<String>{L"-background", L"-resources"}));

  // A new parse replaces everything.
  EXPECT_EQ(line.Parse({L"-restart"}), 1);
  EXPECT_FALSE(line.HasOption(L"-resources"));
  EXPECT_EQ(line.Parse({}), 0);
  EXPECT_TRUE(CommandLine().GetOptionNames().empty());
}

// A digit right after the dash makes a value, which lets -5 follow an option; -0x counts as a
// value for the same reason. A lone dash is an option, and null is accepted and is none.
TEST(CommandLineTest, OptionSwitches) {
  const struct {
    const wchar_t* token;
    bool option;
  } cases[] = {{L"-background", true}, {L"-", true}, {L"--x", true}, {L"-5", false}, {L"-0x", false},
               {L"x-", false},         {L"", false},  {nullptr, false}, {L"\"-x\"", false}};
  for (const auto& c : cases) EXPECT_EQ(qx::utils::IsOptionSwitch(c.token), c.option) << (c.token ? String(c.token).ToUtf8() : "null");
}

}  // namespace
