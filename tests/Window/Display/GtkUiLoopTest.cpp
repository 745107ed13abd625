// The window's loop on GTK, without a window: a quit from another thread.
#include <gtest/gtest.h>

#include <memory>

#include "Platform/WindowSystem.h"
#include "Support/QuitFromAnotherThread.h"

namespace {

using qx::test::QuitComes;

TEST(GtkUiLoopTest, RunEndsWhenAnotherThreadQuitsBeforeItWaits) {
  for (const QuitComes when : {QuitComes::BeforeRun, QuitComes::WhileATaskRuns}) {
    SCOPED_TRACE(qx::test::Describe(when));
    const std::unique_ptr<qx::platform::WindowSystem> gtk = qx::platform::CreateGtkWindowSystem();
    ASSERT_NE(gtk, nullptr) << "no display: run under xvfb-run";
    EXPECT_TRUE(qx::test::RunEndsByAnotherThreadsQuit(gtk->GetLoop(), when)) << "the quit was lost";
  }
}

}  // namespace
