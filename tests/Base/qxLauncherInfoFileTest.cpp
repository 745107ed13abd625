/*
 * Saves the default preferences and prints the file with carriage returns and tabs made visible,
 * then the captured log entries, for reading by eye.
 */
#include <gtest/gtest.h>
#include <iostream>
#include "PreferencesTestSupport.h"

namespace {
class Dump : public qx::test::PreferencesTest {};
TEST_F(Dump, Defaults) {
  Prefs()->Save(InfoPath());
  std::string bytes = dir.ReadFile("altv_launcher.cfg");
  for (char c : bytes) { if (c=='\r') std::cout << "\\r"; else if (c=='\t') std::cout << "\\t"; else std::cout << c; }
  for (auto& e : log.Entries()) std::wcout << e.level << L" " << e.text << std::endl;
}
}
