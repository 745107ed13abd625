/*
 * Checks the numbers behind the launcher's registered window messages: each name maps to one
 * number of its own, and asking again gives the same number. AllMessages pairs the names with the
 * constants from the header, and the first test registers each name anew and compares. The other
 * tests cover near-miss and empty names and several threads registering one new name together.
 * Sender and receiver of a message share nothing but its name, so a changed spelling would
 * silently part them.
 */
#include "Window/RegisteredMessages.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

struct Named {
  const wchar_t* name;
  std::uint32_t number;
};

// Every message the launcher registers, with the number this file holds.
const std::vector<Named>& AllMessages() {
  // Built on the first call, when a test is already running, so constants set up at program start
  // hold their numbers by then. The texts must match the registered spelling letter for letter,
  // odd ones included. In the last entry the text differs from the constant's name, because
  // "TaskbarButtonCreated" is the name Windows itself uses.
  static const std::vector<Named> all = {
      {L"QX_ON_RESTART_LAUNCHER_EVT", QX_ON_RESTART_LAUNCHER_EVT},
      {L"QX_ON_SET_DYNCONT_EVT", QX_ON_SET_DYNCONT_EVT},
      {L"QX_ON_SET_DYNCONT_HTML_EVT", QX_ON_SET_DYNCONT_HTML_EVT},
      {L"QX_ON_SET_CAROUSEL_EVT", QX_ON_SET_CAROUSEL_EVT},
      {L"QX_ON_SET_STATUS_MSG_EVT", QX_ON_SET_STATUS_MSG_EVT},
      {L"QX_ON_SET_STATUS_ICON_EVT", QX_ON_SET_STATUS_ICON_EVT},
      {L"QX_ON_SET_PROGRESSBAR_EVT", QX_ON_SET_PROGRESSBAR_EVT},
      {L"QX_ON_SET_PROGRESSBUTTON_EVT", QX_ON_SET_PROGRESSBUTTON_EVT},
      {L"QX_ON_SET_LAUNCHBUTTON_EVT", QX_ON_SET_LAUNCHBUTTON_EVT},
      {L"QX_ON_SET_LAUNCHBUTTON_ENABLED_EVT", QX_ON_SET_LAUNCHBUTTON_ENABLED_EVT},
      {L"QX_ON_CLOSE_CLIENT_ALERT", QX_ON_CLOSE_CLIENT_ALERT},
      {L"QX_ON_UPDATE_CONTENT_LIST_EVT", QX_ON_UPDATE_CONTENT_LIST_EVT},
      {L"QX_ON_APPEND_LANG", QX_ON_APPEND_LANG},
      {L"QX_ON_SELECT_LANG", QX_ON_SELECT_LANG},
      {L"QX_ON_SET_OPT_DISPLAY_SEEDING_MODE", QX_ON_SET_OPT_DISPLAY_SEEDING_MODE},
      {L"QX_ON_SET_OPT_SEEDING_MODE", QX_ON_SET_OPT_SEEDING_MODE},
      {L"QX_ON_SET_OPT_AUTOUPDATE_TYPE", QX_ON_SET_OPT_AUTOUPDATE_TYPE},
      {L"QX_ON_SET_OPT_TORRENT_PORT", QX_ON_SET_OPT_TORRENT_PORT},
      {L"QX_ON_SET_OPT_DOWNLOADING_SPEED_LIMIT", QX_ON_SET_OPT_DOWNLOADING_SPEED_LIMIT},
      {L"QX_WM_SET_OPT_WINDOWN_SCALING", QX_WM_SET_OPT_WINDOWN_SCALING},
      {L"QX_ON_SET_UPDATE_URL", QX_ON_SET_UPDATE_URL},
      {L"QX_ON_SHOW_MESSAGEBOX", QX_ON_SHOW_MESSAGEBOX},
      {L"QX_ON_SHOW_TRACKABLE_MESSAGEBOX", QX_ON_SHOW_TRACKABLE_MESSAGEBOX},
      {L"QX_ON_HIDE_TRACKABLE_MESSAGEBOX", QX_ON_HIDE_TRACKABLE_MESSAGEBOX},
      {L"QX_ON_SHOW_RESTARTMSG", QX_ON_SHOW_RESTARTMSG},
      {L"QX_ON_CLOSE_RESTARTMSG", QX_ON_CLOSE_RESTARTMSG},
      {L"QX_ON_SET_LAUNCH_COUNT", QX_ON_SET_LAUNCH_COUNT},
      {L"QX_ON_SET_DISABLE_FLAGS", QX_ON_SET_DISABLE_FLAGS},
      {L"QX_ON_CLIENT_PROCESS_TERMINATED", QX_ON_CLIENT_PROCESS_TERMINATED},
      {L"QX_ON_SET_APPLICATION_ICON", QX_ON_SET_APPLICATION_ICON},
      {L"QX_ON_CLOSE_LAUNCHER", QX_ON_CLOSE_LAUNCHER},
      {L"QX_ON_RESTART_RETRY_TIMER", QX_ON_RESTART_RETRY_TIMER},
      {L"QX_ON_RETRY_TIMER_EXPIRED", QX_ON_RETRY_TIMER_EXPIRED},
      {L"QX_ON_MODIFY_SHUTDOWN_TIMER", QX_ON_MODIFY_SHUTDOWN_TIMER},
      {L"QX_ON_SHUTDOWN_TIMER_EXPIRED", QX_ON_SHUTDOWN_TIMER_EXPIRED},
      {L"QX_ON_UPDATE_DISPLAY_RECOVERY_STATE", QX_ON_UPDATE_DISPLAY_RECOVERY_STATE},
      {L"WM_USER_UPDATER_CREATE_WND", WM_USER_UPDATER_CREATE_WND},
      {L"WM_USER_UPDATER_CREATE_WND2", WM_USER_UPDATER_CREATE_WND2},
      {L"WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED", WM_USER_UPDATER_PLUNGIN_CONTENT_LOADED},
      {L"WM_USER_UPDATER_DESTROY_WND", WM_USER_UPDATER_DESTROY_WND},
      {L"WM_USER_UPDATER_OVERRIDE_STATE", WM_USER_UPDATER_OVERRIDE_STATE},
      {L"USER_WM_SHOW_MESSAGEBOX", USER_WM_SHOW_MESSAGEBOX},
      {L"WM_USER_DOCUMENT_COMPLETE", WM_USER_DOCUMENT_COMPLETE},
      {L"WM_USER_ON_POST_CMD", WM_USER_ON_POST_CMD},
      {L"WM_USER_ON_REDIRECT", WM_USER_ON_REDIRECT},
      {L"TaskbarButtonCreated", WM_TASKBAR_BUTTON_CREATED},
  };
  return all;
}

TEST(RegisteredMessagesTest, EveryNameHasItsOwnNumberInTheRegisteredRange) {
  std::set<std::uint32_t> numbers;
  for (const Named& m : AllMessages()) {
    // Windows gives registered messages numbers from 0xC000 to 0xFFFF, which keeps them apart from
    // the system's own messages and from WM_USER and WM_APP values.
    EXPECT_GE(m.number, 0xC000u) << m.name;
    EXPECT_LE(m.number, 0xFFFFu) << m.name;
    // Asking again, anywhere, gives the number the constant holds.
    EXPECT_EQ(RegisterWindowMessage(m.name), m.number) << m.name;
    numbers.insert(m.number);
  }
  // A set drops duplicates, so two names sharing a number would make it smaller than the list.
  EXPECT_EQ(numbers.size(), AllMessages().size());
  // The terms follow the groups in the list, 46 in all. A new entry has to raise this sum as well.
  EXPECT_EQ(AllMessages().size(), 36u + 6u + 2u + 2u);
}

// A similar name is simply another message with another number, with no error to show the slip.
// Null and empty names give 0, which lies outside the registered range and so cannot be mistaken
// for a message.
TEST(RegisteredMessagesTest, NamesAreTakenExactly) {
  EXPECT_NE(RegisterWindowMessage(L"QX_ON_SET_OPT_WINDOW_SCALING"), QX_WM_SET_OPT_WINDOWN_SCALING);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
  EXPECT_EQ(RegisterWindowMessage(L""), 0u);
}

TEST(RegisteredMessagesTest, ThreadsRegisteringTheSameNameGetOneNumber) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so each writes to its own element and needs no lock. The joins
  // below make the values ready to read.
  std::vector<std::uint32_t> numbers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The name is not in AllMessages, so here the threads compete for its first registration and
    // not merely for a lookup.
    threads.emplace_back([&numbers, i] { numbers[i] = RegisterWindowMessage(L"RegisteredMessagesTest_shared"); });
  }
  for (std::thread& t : threads) t.join();
  for (std::uint32_t n : numbers) EXPECT_EQ(n, numbers[0]);
  // Equal numbers alone would also pass if each call had failed with 0.
  EXPECT_GE(numbers[0], 0xC000u);
}

}  // namespace
