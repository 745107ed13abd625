// The main window on GTK with WebKitGTK, showing the test page from the
// program's resources.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "Platform/WindowSystem.h"
#include "Support/HeadlessWindows.h"
#include "Window/Display/RecordingWindowSystem.h"
#include "Window/LauncherWnd.h"
#include "Window/PostFunctions.h"

namespace {

using namespace std::chrono_literals;
using qx::String;
using qx::platform::Rect;
using qx::platform::WindowSystem;
using qx::test::RecordingWindowSystem;

// The page is read from the program's own resources, so a test needs the network only for the site
// it starts itself.
constexpr const wchar_t* kPageUrl = L"res://altv_launcher/htm/test/window.htm";
constexpr auto kWindowWait = 120s;  // a deadline for a broken run, not a speed check: WebKit starts slowly on a loaded machine

// A web site on 127.0.0.1 that answers every request with one page.
class ForeignSite {
 public:
  // The whole reply is built once, with the length taken from the page: the default page has 30
  // bytes, so the header says Content-Length: 30. Port 0 lets the system choose a free port, so
  // several runs can share a machine.
  explicit ForeignSite(std::string page = "<html><body>away</body></html>")
      : pvt_reply("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
                  "\r\nConnection: close\r\n\r\n" + page),
        pvt_acceptor(pvt_io, {boost::asio::ip::address_v4::loopback(), 0}) {
    // The first accept is queued before the thread starts; with no work waiting, run() would
    // return at once and nobody would answer.
    pvt_Accept();
    pvt_thread = std::thread([this] { pvt_io.run(); });
  }
  ~ForeignSite() {
    // stop() ends run() even though an accept is still pending, and the join must come before the
    // members go, because the handlers use them through this.
    pvt_io.stop();
    pvt_thread.join();
  }

  std::wstring Url(const std::wstring& path) const {
    // The port is asked from the acceptor, since it is known only after the bind.
    return L"http://127.0.0.1:" + std::to_wstring(pvt_acceptor.local_endpoint().port()) + path;
  }
  int Requests() const { return pvt_requests.load(); }

 private:
  void pvt_Accept() {
    pvt_acceptor.async_accept([this](boost::system::error_code error, boost::asio::ip::tcp::socket socket) {
      // An error ends the chain of accepts; the next one is queued only on the way past this line.
      if (error) return;
      // The socket and the request buffer are owned by the handlers that capture them. When the
      // last handler is gone the socket closes, which is the end the reply announces with
      // Connection: close.
      auto peer = std::make_shared<boost::asio::ip::tcp::socket>(std::move(socket));
      auto request = std::make_shared<boost::asio::streambuf>();
      // Counted once a request arrives: the engine may open connections ahead of time.
      boost::asio::async_read_until(*peer, *request, "\r\n\r\n", [this, peer, request](boost::system::error_code read,
                                                                                       std::size_t) {
        if (read) return;
        ++pvt_requests;
        // The buffer only points at pvt_reply and copies nothing, so the string has to outlive the
        // write. The empty handler is there to hold the socket open until the write is done.
        boost::asio::async_write(*peer, boost::asio::buffer(pvt_reply), [peer](boost::system::error_code, std::size_t) {});
      });
      // The next accept does not wait for this connection's request, so a connection the engine
      // opens and leaves idle does not block the others.
      pvt_Accept();
    });
  }

  const std::string pvt_reply;
  boost::asio::io_context pvt_io;
  boost::asio::ip::tcp::acceptor pvt_acceptor;
  // Raised on the site's thread and read on the test's thread, hence atomic.
  std::atomic<int> pvt_requests{0};
  std::thread pvt_thread;
};

// What came back from one script call. With answered false no reply arrived at all; with answered
// true and called false the reply said that the function was not run.
struct Outcome {
  bool answered = false;
  bool called = false;
  String text;
};

// Each test gets a fresh window between two process-wide replacements, the recording window system
// and the fake services. Both are in place before the window is made and are taken back only after
// it is gone.
class LauncherWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<WindowSystem> gtk = qx::platform::CreateGtkWindowSystem();
    ASSERT_NE(gtk, nullptr) << "no display: run under xvfb-run";
    auto recording = std::make_unique<RecordingWindowSystem>(std::move(gtk));
    // The plain pointer is taken before ownership moves into Install; it must not be used after
    // TearDown puts the previous system back.
    system = recording.get();
    pvt_previousSystem = WindowSystem::Install(std::move(recording));
    auto fake = std::make_unique<qx::test::FakeServices>();
    services = fake.get();
    pvt_previousServices = LauncherWndServices::Install(std::move(fake));

    window = std::make_unique<QXLauncherWnd>(kPageUrl);
    ASSERT_TRUE(window->IsWindow());
    window->SetCommandCreator(std::make_unique<qx::test::RecordingCommandCreator>());
    QXFrameWnd::SetMainWnd(window.get());
  }

  void TearDown() override {
    // The window goes first, while the replacements it was made with are still installed. The rest
    // is undone in the reverse order of SetUp.
    window.reset();
    // A condition that is never true turns RunUntil into handling events for a fixed time, here so
    // that work left behind by the window can finish.
    Loop().RunUntil([] { return false; }, 100ms);
    LauncherWndServices::Install(std::move(pvt_previousServices));
    WindowSystem::Install(std::move(pvt_previousSystem));
  }

  qx::platform::UiLoop& Loop() { return system->GetLoop(); }

  bool WaitForPage() {
    // The view is tested for null before it is asked about its document.
    return Loop().RunUntil([this] { return window->GetView() && window->GetView()->IsDocumentReady(); }, kWindowWait);
  }

  // Makes the asynchronous script call look synchronous by running the loop until the answer is
  // in. A failure is recorded without stopping the test, and the caller then gets an outcome with
  // answered false and empty text.
  Outcome CallPage(const wchar_t* name, const std::vector<String>& args = {}) {
    // Shared with the callback, because an answer that comes after the deadline would otherwise
    // write into a stack frame that is gone.
    auto outcome = std::make_shared<Outcome>();
    const bool sent = window->GetView()->CallScript(name, args, [outcome](bool called, const String& text) {
      outcome->answered = true;
      outcome->called = called;
      outcome->text = text;
    });
    EXPECT_TRUE(sent) << String(name).ToUtf8();
    EXPECT_TRUE(Loop().RunUntil([outcome] { return outcome->answered; }, kWindowWait)) << String(name).ToUtf8();
    return *outcome;
  }

  RecordingWindowSystem* system = nullptr;
  qx::test::FakeServices* services = nullptr;
  std::unique_ptr<QXLauncherWnd> window;

 private:
  std::unique_ptr<WindowSystem> pvt_previousSystem;
  std::unique_ptr<LauncherWndServices> pvt_previousServices;
};

TEST_F(LauncherWindowTest, WindowTakesThePagesSizeAndEarlyCallsDoNothing) {
  // Before the page is complete a call is refused and never reaches the page.
  EXPECT_FALSE(window->GetView()->CallScript(L"echo", {L"early", L"", L""}));
  ASSERT_TRUE(WaitForPage());
  // The size is awaited and not read once, since the page can be ready before the frame has taken
  // on its 640 by 480.
  EXPECT_TRUE(Loop().RunUntil(
      [this] {
        const Rect r = window->GetFrame()->GetRect();
        return r.width == 640 && r.height == 480;
      },
      kWindowWait))
      << window->GetFrame()->GetRect().width << "x" << window->GetFrame()->GetRect().height;
  EXPECT_EQ(window->GetDocumentWidth(), 640);
  EXPECT_EQ(window->GetDocumentHeight(), 480);
  const Outcome report = CallPage(L"report");
  // The page's own record of calls is still empty, which shows that the early echo was dropped and
  // not kept for later.
  EXPECT_NE(report.text.find(L"\"calls\":[]"), String::npos) << report.text.ToUtf8();
}

TEST_F(LauncherWindowTest, ArgumentsReachTheFunctionUnchanged) {
  ASSERT_TRUE(WaitForPage());
  // Quotes, a backtick and ${x} would each end or alter a script string if the arguments were
  // pasted into source text unescaped.
  const String a = L"q\"uo'te`${x}`";
  // These are backslashes followed by ordinary letters, and they must not turn into a line break
  // or the letter A on the way.
  const String b = L"back\\slash\\n \\\" \\u0041";
  const String c = L"line1\nline2\r\n</script><b>&amp;</b> \u00dcn\u00efc\u00f6d\u00e9 \u20ac";
  const Outcome echo = CallPage(L"echo", {a, b, c});
  EXPECT_TRUE(echo.called);
  // The page joins its three arguments with U+0001, a character none of them contains, so a
  // shifted boundary would show.
  EXPECT_EQ(echo.text, a + L"\u0001" + b + L"\u0001" + c);

  const Outcome missing = CallPage(L"noSuchFunction", {a});
  EXPECT_FALSE(missing.called);
  const Outcome number = CallPage(L"count");
  EXPECT_TRUE(number.called);
  // Empty text alone does not mean failure: this function ran, and only called tells the two
  // apart.
  EXPECT_EQ(number.text, L"");
}

TEST_F(LauncherWindowTest, FormPostArrivesAsACommandAndThePageStays) {
  ASSERT_TRUE(WaitForPage());
  CallPage(L"sendCommand", {L"a & b \"q\" <x>"});
  ASSERT_TRUE(Loop().RunUntil([this] { return services->commands.size() == 1; }, kWindowWait));
  const qx::http::PostCmd& command = services->commands[0];
  // The body is form encoded: a space becomes +, & becomes %26, the quotes %22 and the angle
  // brackets %3C and %3E.
  EXPECT_EQ(command.fields.at(L"body"), L"cmd=PCMD_TEST&value=a+%26+b+%22q%22+%3Cx%3E");
  EXPECT_TRUE(qxHtmlView::IsCommandAddress(command.fields.at(L"url"))) << command.fields.at(L"url").ToUtf8();

  // The same document, its script state and all, answers afterwards.
  CallPage(L"sendCommand", {L"second"});
  ASSERT_TRUE(Loop().RunUntil([this] { return services->commands.size() == 2; }, kWindowWait));
  Loop().RunUntil([] { return false; }, 300ms);
  EXPECT_TRUE(window->GetView()->IsDocumentReady());
  const Outcome report = CallPage(L"report");
  // The count of two lives in the page's script, so a reload between the posts would have lost it.
  EXPECT_NE(report.text.find(L"\"sent\":2"), String::npos) << report.text.ToUtf8();
  EXPECT_NE(report.text.find(kPageUrl), String::npos) << report.text.ToUtf8();
}

TEST_F(LauncherWindowTest, AFollowedLinkIsOpenedOutsideAndNeverRequestedByTheView) {
  ForeignSite site;
  ASSERT_TRUE(WaitForPage());
  CallPage(L"followLink", {site.Url(L"/away")});
  ASSERT_TRUE(Loop().RunUntil([this] { return !system->opened.empty(); }, kWindowWait));
  // Comparing the whole list also proves that the link was handed over just once.
  EXPECT_EQ(system->opened, (std::vector<std::wstring>{site.Url(L"/away")}));
  // A request that should not happen gives no signal, so the loop runs on for a while before the
  // count is checked.
  Loop().RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(site.Requests(), 0);
  EXPECT_TRUE(window->GetView()->IsDocumentReady());
  const Outcome report = CallPage(L"report");
  EXPECT_NE(report.text.find(kPageUrl), String::npos) << report.text.ToUtf8();
}

TEST_F(LauncherWindowTest, AScriptedNavigationAwayIsStoppedBeforeTheForeignPageLoads) {
  ForeignSite site;
  ASSERT_TRUE(WaitForPage());
  // Long enough after the call that no user action stands behind it any more.
  CallPage(L"navigateLater", {site.Url(L"/later"), L"1500"});
  ASSERT_TRUE(Loop().RunUntil([this] { return !system->opened.empty(); }, kWindowWait));
  EXPECT_EQ(system->opened, (std::vector<std::wstring>{site.Url(L"/later")}));
  Loop().RunUntil([] { return false; }, 500ms);
  EXPECT_TRUE(window->GetView()->IsDocumentReady());
  const Outcome report = CallPage(L"report");
  EXPECT_NE(report.text.find(kPageUrl), String::npos) << report.text.ToUtf8();
}

TEST_F(LauncherWindowTest, ANewWindowIsNeverOpened) {
  ForeignSite site;
  ASSERT_TRUE(WaitForPage());
  const Outcome opened = CallPage(L"openWindow", {site.Url(L"/popup")});
  EXPECT_EQ(opened.text, L"null");  // the page gets no window
  // The page gets null, yet the address still goes to the desktop's browser.
  ASSERT_TRUE(Loop().RunUntil([this] { return !system->opened.empty(); }, kWindowWait));
  EXPECT_EQ(system->opened, (std::vector<std::wstring>{site.Url(L"/popup")}));
  Loop().RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(site.Requests(), 0);
  const Outcome report = CallPage(L"report");
  EXPECT_NE(report.text.find(kPageUrl), String::npos) << report.text.ToUtf8();
}

TEST_F(LauncherWindowTest, AForeignFrameCannotPostCommands) {
  // The page of the frame posts to the command address, in its frame and in the whole window.
  ForeignSite site(
      "<html><body>"
      "<form id='own' action='res://altv_launcher/htm/test/irv_launcher:' method='post'>"
      "<input name='cmd' value='FROM_FRAME'></form>"
      "<form id='top' action='res://altv_launcher/htm/test/irv_launcher:' method='post' target='_top'>"
      "<input name='cmd' value='FROM_FRAME_TOP'></form>"
      "<script>document.getElementById('own').submit(); document.getElementById('top').submit();</script>"
      "</body></html>");
  ASSERT_TRUE(WaitForPage());
  CallPage(L"embedFrame", {site.Url(L"/frame")});
  // The request proves that the frame began to load; the fixed wait after it leaves its script
  // time to submit both forms, as a refused post reports nothing.
  ASSERT_TRUE(Loop().RunUntil([&site] { return site.Requests() > 0; }, kWindowWait));
  Loop().RunUntil([] { return false; }, 1500ms);
  EXPECT_TRUE(services->commands.empty());
  EXPECT_TRUE(window->GetView()->IsDocumentReady());
  const Outcome report = CallPage(L"report");
  EXPECT_NE(report.text.find(kPageUrl), String::npos) << report.text.ToUtf8();
}

TEST_F(LauncherWindowTest, TheRunEndsWhenTheMainWindowCloses) {
  ASSERT_TRUE(WaitForPage());
  std::promise<void> ended;
  std::atomic<bool> rescued{false};
  // Stops a run that the window's end did not stop, so that the test fails instead of hanging.
  std::thread watchdog([this, &rescued, finished = ended.get_future()] {
    // Waiting on the future instead of sleeping lets a normal run wake the watchdog at once, so
    // the join below does not take the full deadline.
    if (finished.wait_for(kWindowWait) == std::future_status::timeout) {
      rescued = true;
      // Quit is posted to the loop and not called here, because this is not the loop's thread.
      Loop().Post([this] { Loop().Quit(); });
    }
  });
  // The close is requested from a second thread, which has ended before the loop starts, so the
  // request is already waiting when Run begins.
  std::thread([] { PostCloseLauncher(0x01000103u); }).join();
  Loop().Run();
  ended.set_value();
  watchdog.join();
  EXPECT_FALSE(rescued);
  // The object still exists, held by the fixture; only its window is gone.
  EXPECT_FALSE(window->IsWindow());
  EXPECT_EQ(services->exitCode, 0x01000103u);
}

}  // namespace
