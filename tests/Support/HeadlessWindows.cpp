/*
 * Runs the launcher's main window without a display. The harness installs a headless window system
 * and recording services, keeps the previous ones, and puts them back when it goes. A window made
 * through it is pumped by hand, so messages are handled at points the test chooses. The fake
 * services write down what the window asks of them, and a few can pass the request on to the base
 * class as well.
 */
#include "Support/HeadlessWindows.h"

#include <ostream>

#include "Base/qxAlert.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"
#include "Platform/Text.h"

namespace qx::test {

std::optional<qx::String> FakeServices::GetCustomerSupportLink(std::int32_t kind) {
  if (kind < 1 || kind > 3 || supportUrl.empty()) return std::nullopt;
  return LinkFor(supportUrl);
}

qx::String FakeServices::LinkFor(const qx::String& url) {
  return qx::String::Format(L"<a class=\"customer_support_link\" href=\"%s\">support</a>", url);
}

bool FakeServices::StartOneShotTimer(std::uint32_t delayMs, std::function<void()> procedure) {
  // The procedure is kept and not scheduled, so no delay ever elapses by itself; a test fires the
  // timer by calling the stored procedure.
  timers.push_back(Timer{delayMs, std::move(procedure)});
  return true;
}

std::unique_ptr<Activity> FakeServices::CreateUpdateActivity() {
  if (!makeUpdateActivity) return nullptr;
  activities.push_back(std::make_shared<FakeActivity::Record>());
  auto activity = std::make_unique<FakeActivity>(L"ActivityUpdate", activities.back());
  activity->acceptStart = acceptActivityStart;
  // A borrowed pointer: the caller owns the activity, so this is valid only until the caller
  // destroys it. The shared record in activities stays readable after that.
  lastActivity = activity.get();
  return activity;
}

std::unique_ptr<Activity> FakeServices::CreateDynamicContentActivity(const wchar_t* url) {
  if (!makeDynamicContentActivity) return nullptr;
  activities.push_back(std::make_shared<FakeActivity::Record>());
  activities.back()->url = url;
  auto activity = std::make_unique<FakeActivity>(L"ActivityDynamicContent", activities.back());
  activity->acceptStart = acceptActivityStart;
  lastActivity = activity.get();
  return activity;
}

std::unique_ptr<Action> FakeServices::CreateCleanupAction() {
  ++cleanupActionsMade;
  return std::make_unique<FakeAction>(cleanupRuns);
}

void FakeServices::OnPlay(QXLauncherWnd& window, const qx::http::PostCmd& command) {
  plays.push_back(command);
  // The command is recorded before the throw, so a test of a failing handler still finds it in
  // plays. The throw also comes before the base class's work, which is then not reached even with
  // realPlay set.
  if (throwOnPlay) QX_THROW_USR(L"Inner error!");
  if (realPlay) LauncherWndServices::OnPlay(window, command);
}

void FakeServices::OnChangeOptions(QXLauncherWnd& window, const PageOptions& options) {
  optionChanges.push_back(options);
  if (realOptions) LauncherWndServices::OnChangeOptions(window, options);
}

void FakeServices::ReleaseClientMutex() {
  clientMutexSteps.push_back("release");
  clientMutex.reset();
}

bool FakeServices::AcquireClientMutex() {
  auto mutex = std::make_unique<ipc::NamedMutex>(L"altv_client_mutex");
  // Only S_OK counts as taken. On any other result the new mutex object is destroyed on return and
  // clientMutex keeps what it held before.
  const bool taken = mutex->Lock(0) == S_OK;
  clientMutexSteps.push_back(taken ? "acquired" : "refused");
  if (taken) clientMutex = std::move(mutex);
  return taken;
}

void FakeServices::RestartLauncher(MainWindowControl&, bool filesStaged, const wchar_t* version) {
  // A null version is stored as no value, which keeps it distinct from an empty string when
  // restarts are compared.
  restarts.push_back(Restart{filesStaged, version ? std::optional<qx::String>(version) : std::nullopt});
}

void FakeServices::SetTargetIntegrityOption(const qx::String& part, bool add, bool save) {
  integrityRequests.push_back(IntegrityRequest{part, add, save});
  // By default the request is only recorded. Even when it is applied, save is not acted on here:
  // the options change in memory and the flag can be checked in the record.
  if (!applyIntegrityRequests) return;
  auto info = utils::LauncherInfoSingle::GetLocked();
  if (add) info->GetOptions().AddTarget(utils::IntegrityOptionName(part));
  else info->GetOptions().RemoveTarget(utils::IntegrityOptionName(part));
}

qx::http::PostCmd* RecordingCommandCreator::CreatePostCmd(const wchar_t* url, const std::string& body) {
  auto* command = new qx::http::PostCmd;
  command->fields[L"url"] = url;
  command->fields[L"body"] = platform::FromUtf8(body);
  // With services of another type installed the cast gives null; the command is still made and
  // returned, just not recorded.
  if (auto* services = dynamic_cast<FakeServices*>(&LauncherWndServices::Current()))
    services->commands.push_back(*command);
  return command;
}

HeadlessWindowHarness::HeadlessWindowHarness() {
  auto system = std::make_unique<platform::HeadlessWindowSystem>();
  // The raw pointer is taken before the move, because Install receives the ownership and the local
  // pointer is empty afterwards. The same goes for the services below.
  pvt_system = system.get();
  pvt_previousSystem = platform::WindowSystem::Install(std::move(system));
  auto fake = std::make_unique<FakeServices>();
  services = fake.get();
  pvt_previousServices = LauncherWndServices::Install(std::move(fake));
  // The texts the window looks up, as the program carries them.
  utils::LocalizedResources::Instance().LoadFromUrl(L"res://altv_launcher/htm/global/data/localized/launcher_res.xml");
}

HeadlessWindowHarness::~HeadlessWindowHarness() {
  // The window goes first, while the services and window system it was using are still installed.
  // Those are then replaced in the reverse order of their installation. The preferences member is
  // destroyed after this body, so changes made during the window's teardown come before it.
  window.reset();
  LauncherWndServices::Install(std::move(pvt_previousServices));
  platform::WindowSystem::Install(std::move(pvt_previousSystem));
}

QXLauncherWnd& HeadlessWindowHarness::MakeWindow(bool complete) {
  window = std::make_unique<QXLauncherWnd>(kPageUrl);
  QXFrameWnd::SetMainWnd(window.get());
  window->SetMessageHook([this](QXFrameWnd&, const QXMessage& m) { received.push_back(m); });
  // The hook is already set here, so messages handled while the page completes are recorded and
  // then cleared by CompletePage. With complete false, nothing is cleared and received keeps
  // whatever arrives from here on.
  if (complete) CompletePage();
  return *window;
}

void HeadlessWindowHarness::CompletePage(const std::wstring& width, const std::wstring& height) {
  View().SimulateDocument(kPageUrl, L"Window test page", width, height);
  // Pumping comes before the clearing: messages posted by the page load are handled first, and the
  // calls and messages they cause are dropped with the rest, so a test starts from empty records.
  Pump();
  View().ClearCalls();
  received.clear();
}

platform::HeadlessFrameWindow& HeadlessWindowHarness::Frame() {
  // Needs a window made by MakeWindow; the same holds for View and for everything that goes
  // through it.
  return *dynamic_cast<platform::HeadlessFrameWindow*>(window->GetFrame());
}

platform::HeadlessHtmlView& HeadlessWindowHarness::View() {
  return *dynamic_cast<platform::HeadlessHtmlView*>(window->GetView()->GetPlatformView());
}

std::vector<platform::HeadlessHtmlView::Call> HeadlessWindowHarness::PageCalls() {
  std::vector<platform::HeadlessHtmlView::Call> calls;
  for (const auto& call : View().Calls()) {
    if (call.name != L"updateContentList" && call.name != L"cmdArrived") calls.push_back(call);
  }
  return calls;
}

std::vector<QXMessage> HeadlessWindowHarness::Received(std::uint32_t message) const {
  std::vector<QXMessage> found;
  for (const QXMessage& m : received) {
    if (m.message == message) found.push_back(m);
  }
  return found;
}

}  // namespace qx::test

namespace qx::platform {

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of
// HeadlessHtmlView. A call f with the arguments a and b prints as f("a", "b").
void PrintTo(const HeadlessHtmlView::Call& call, std::ostream* out) {
  *out << ToUtf8(call.name) << "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) *out << (i ? ", " : "") << '"' << ToUtf8(call.args[i]) << '"';
  *out << ")";
}

}  // namespace qx::platform
