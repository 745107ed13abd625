// The main window's icons and taskbar button: the failed icon as an overlay where
// the shell has a button, the status types as button states, and the failed look
// an updater module holds.
#include "Window/LauncherTaskbar.h"

#include <gtest/gtest.h>

#include "Base/qxResources.h"
#include "Support/HeadlessWindows.h"
#include "Window/PageVocabulary.h"
#include "Window/RegisteredMessages.h"

namespace {

using qx::String;
using qx::platform::TaskbarButton;

// The frame and the taskbar button record an icon as its bytes, so the tests compare content, not
// ids. The id must have a PNG among the icon resources, because the lookup result is dereferenced.
std::string IconBytes(std::uint32_t id) {
  return std::string(*qx::utils::FindResource(L"icon", String::Format(L"%u.png", id)));
}

class LauncherTaskbarTest : public qx::test::HeadlessWindowTest {};

TEST_F(LauncherTaskbarTest, FailedIconGoesToTheTaskbarOverlayWhereThereIsATaskbarButton) {
  MakeWindow();
  window->SetApplicationIcon(APPLICATION_ICON_FAILED);
  EXPECT_EQ(Frame().GetIcon(), IconBytes(APPLICATION_ICON_FAILED));
  // An id of 0 names no icon and leaves the failed one current.
  window->SetApplicationIcon(0);
  EXPECT_EQ(window->GetCurrentIconId(), APPLICATION_ICON_FAILED);

  qx::platform::HeadlessTaskbarButton& taskbar = Frame().AddTaskbarButton();
  // The failed icon was set before the button existed. This message makes the window move it to
  // the overlay and put the normal icon back on the frame.
  window->SendMessage(WM_TASKBAR_BUTTON_CREATED);
  EXPECT_EQ(Frame().GetIcon(), IconBytes(APPLICATION_ICON_NORMAL));
  ASSERT_FALSE(taskbar.overlays.empty());
  EXPECT_EQ(taskbar.overlays.back(), IconBytes(APPLICATION_ICON_FAILED_OVERLAY));
  window->SetApplicationIcon(APPLICATION_ICON_NORMAL);
  // Empty bytes mean that the overlay was taken away.
  EXPECT_EQ(taskbar.overlays.back(), "");
}

TEST_F(LauncherTaskbarTest, StatusTypesMapToTaskbarStates) {
  MakeWindow();
  qx::platform::HeadlessTaskbarButton& taskbar = Frame().AddTaskbarButton();
  window->SendMessage(WM_TASKBAR_BUTTON_CREATED);
  using State = TaskbarButton::State;
  // Indexed by status type: 0 to 3 are normal, 4 is an error, 5 clears the state and 6 is
  // indeterminate.
  const State expected[] = {State::Normal, State::Normal, State::Normal, State::Normal,
                            State::Error,  State::None,   State::Indeterminate};
  for (std::uint32_t type = 0; type < 7; ++type) {
    window->SetStatusMsg(L"x", type);
    EXPECT_EQ(taskbar.states.back(), expected[type]) << type;
  }
  window->SetProgress(40, L"stats", L"speed");
  // Progress is given to the button as a value out of 100.
  EXPECT_EQ(taskbar.values.back(), (std::pair<std::uint32_t, std::uint32_t>{40, 100}));
  EXPECT_EQ(taskbar.tooltips.back(), L"stats");
}

TEST_F(LauncherTaskbarTest, UpdaterOverrideHoldsTheFailedLookUntilItEnds) {
  MakeWindow();
  qx::platform::HeadlessTaskbarButton& taskbar = Frame().AddTaskbarButton();
  window->SendMessage(WM_TASKBAR_BUTTON_CREATED);
  window->SendMessage(WM_USER_UPDATER_OVERRIDE_STATE, 1);
  EXPECT_TRUE(window->IsFailedOverride());
  EXPECT_EQ(taskbar.states.back(), TaskbarButton::State::Error);
  EXPECT_EQ(window->GetCurrentIconId(), APPLICATION_ICON_FAILED);
  // The count shows that the status call sent nothing at all; checking only the last state would
  // miss a repeated Error.
  const std::size_t states = taskbar.states.size();
  window->SetStatusMsg(L"ok", STATUS_TYPE_COMPLETED);
  EXPECT_EQ(taskbar.states.size(), states);
  window->SendMessage(WM_USER_UPDATER_OVERRIDE_STATE, 0);
  EXPECT_FALSE(window->IsFailedOverride());
  // Ending the override brings the normal icon back without another status call.
  EXPECT_EQ(window->GetCurrentIconId(), APPLICATION_ICON_NORMAL);
}

}  // namespace
