// Reaching a frame window by its post handle, from any thread, also after it has gone.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Platform/WindowSystem.h"
#include "Window/QXFrameWnd.h"
#include "Window/QXFrameWndPoster.h"

namespace {

// Lies in the range from 0xC000 to 0xFFFF that registered messages use.
constexpr std::uint32_t kMessage = 0xC123;

class RecordingWnd : public QXFrameWnd {
 public:
  RecordingWnd() {
    CreateFrame(nullptr);
    // The handler captures this, so the window has to stay where it was built.
    SetHandler(kMessage, [this](std::uintptr_t w, std::intptr_t l) {
      received.emplace_back(w, l);
      return 0;
    });
  }
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> received;
};

// Handlers run on the thread that calls this, not on the one that posted.
void RunPending() { qx::platform::WindowSystem::Current().GetLoop().RunPending(); }

TEST(QXFrameWndPosterTest, PostsByHandleReachTheWindowUntilItGoes) {
  QXFrameWndPoster poster;
  auto window = std::make_unique<RecordingWnd>();
  const WindowHandle handle = window->GetPostHandle();
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(window->GetPostHandle(), handle);  // one handle per window

  EXPECT_TRUE(poster.IsWindow(handle));
  // The worker only queues the message. The negative value checks that the second parameter keeps
  // its sign on the way.
  std::thread worker([&] { EXPECT_TRUE(poster.PostMessage(handle, kMessage, 7, -3)); });
  worker.join();
  RunPending();
  ASSERT_EQ(window->received.size(), 1u);
  EXPECT_EQ(window->received[0], std::make_pair(std::uintptr_t{7}, std::intptr_t{-3}));

  window->DestroyWindow();
  // The handle is dead as soon as the frame is destroyed, although the C++ object still lives;
  // deleting the object changes nothing more.
  EXPECT_FALSE(poster.IsWindow(handle));
  EXPECT_FALSE(poster.PostMessage(handle, kMessage, 1, 1));
  window.reset();
  EXPECT_FALSE(poster.IsWindow(handle));
  EXPECT_FALSE(poster.PostMessage(handle, kMessage, 1, 1));
  EXPECT_FALSE(poster.IsWindow(0));
  EXPECT_FALSE(poster.PostMessage(0, kMessage, 1, 1));
}

// The first window is gone before the second is made, which is when a number could be handed out
// again. A reused handle would let a late post reach the wrong window.
TEST(QXFrameWndPosterTest, HandlesAreNeverReused) {
  auto first = std::make_unique<RecordingWnd>();
  const WindowHandle gone = first->GetPostHandle();
  first.reset();
  RecordingWnd second;
  EXPECT_NE(second.GetPostHandle(), gone);
  QXFrameWndPoster poster;
  EXPECT_FALSE(poster.PostMessage(gone, kMessage, 0, 0));
  RunPending();
  EXPECT_TRUE(second.received.empty());
}

}  // namespace
