#include "Config/qxCommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qx::String;
using qx::utils::CommandLine;
using Values = std::vector<String>;

Values ValuesOf(const CommandLine& line, const wchar_t* option) {
  Values values;
  for (std::size_t i = 0; i < line.GetValueCount(option); ++i) values.push_back(line.GetValue(option, i));
  return values;
}

TEST(CommandLineTest, Parsing) {
  const struct {
    const char* name;
    const wchar_t* text;
    int count;
    std::vector<std::pair<const wchar_t*, Values>> options;
  } cases[] = {
      {"empty", L"", 0, {}},
      {"program path only", L"/opt/altv/altvlauncher", 0, {}},
      {"quoted program path", L"\"/opt/my games/altvlauncher\" -background", 1, {{L"-background", {}}}},
      {"repeated option",
       L"launcher -select_target hd -protocol 3 -select_target sd", 2,
       {{L"-select_target", {L"hd", L"sd"}}, {L"-protocol", {L"3"}}}},
      {"negative number and lone dash", L"x -protocol -5 - y", 2, {{L"-protocol", {L"-5"}}, {L"-", {L"y"}}}},
      {"quoted path with blanks loses its quotes",
       L"launcher -chains \"/home/me/my games/chains.xml\" -background", 2,
       {{L"-chains", {L"/home/me/my games/chains.xml"}}, {L"-background", {}}}},
      {"quoted option is a value", L"l -resources \"-x\" b", 1, {{L"-resources", {L"-x", L"b"}}}},
      {"unclosed quote takes the rest", L"l -chains \"/a b -background", 1, {{L"-chains", {L"/a b -background"}}}},
      {"text right after a closing quote", L"l -resources \"a b\"c", 1, {{L"-resources", {L"a b", L"c"}}}},
      {"blanks separate, tabs do not", L"   l   -commit    v1\tv2   -restart  ", 2,
       {{L"-commit", {L"v1\tv2"}}, {L"-restart", {}}}},
      {"tab inside an option name", L"l -check_updates\tnow", 1, {{L"-check_updates\tnow", {}}}},
      {"quote inside a plain token", L"l -session_id a\"b", 1, {{L"-session_id", {L"a\"b"}}}},
      {"empty quotes give an empty value", L"l -chains \"\"", 1, {{L"-chains", {L""}}}},
      {"names compare with case", L"l -Background -background", 2, {{L"-Background", {}}, {L"-background", {}}}},
  };
  for (const auto& c : cases) {
    CommandLine line;
    EXPECT_EQ(line.Parse(c.text), c.count) << c.name;
    EXPECT_EQ(line.GetOptionNames().size(), static_cast<std::size_t>(c.count)) << c.name;
    for (const auto& [option, values] : c.options) {
      EXPECT_TRUE(line.HasOption(option)) << c.name;
      EXPECT_EQ(ValuesOf(line, option), values) << c.name;
    }
  }
}

TEST(CommandLineTest, Queries) {
  CommandLine line(L"launcher -resources en de -background");
  EXPECT_EQ(line.GetValueCount(L"-resources"), 2u);
  EXPECT_EQ(String(line.GetValue(L"-resources", 1)), L"de");
  EXPECT_EQ(line.GetValue(L"-resources", 2), nullptr);
  EXPECT_EQ(line.GetValue(L"-background", 0), nullptr);
  EXPECT_EQ(line.GetValueCount(L"-background"), 0u);
  EXPECT_EQ(line.GetValue(L"-missing", 0), nullptr);
  EXPECT_EQ(line.GetValueCount(L"-missing"), 0u);
  EXPECT_FALSE(line.HasOption(L"-missing"));
  EXPECT_FALSE(line.HasOption(L"background"));
  EXPECT_EQ(line.GetOptionNames(), (std::set<String>{L"-background", L"-resources"}));

  // A new parse replaces everything.
  EXPECT_EQ(line.Parse(L"x -restart"), 1);
  EXPECT_FALSE(line.HasOption(L"-resources"));
  EXPECT_EQ(line.Parse(nullptr), 0);
  EXPECT_TRUE(CommandLine(nullptr).GetOptionNames().empty());
}

TEST(CommandLineTest, OptionSwitches) {
  const struct {
    const wchar_t* token;
    bool option;
  } cases[] = {{L"-background", true}, {L"-", true}, {L"--x", true}, {L"-5", false}, {L"-0x", false},
               {L"x-", false},         {L"", false},  {nullptr, false}, {L"\"-x\"", false}};
  for (const auto& c : cases) EXPECT_EQ(qx::utils::IsOptionSwitch(c.token), c.option) << (c.token ? String(c.token).ToUtf8() : "null");
}

}  // namespace
