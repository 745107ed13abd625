#pragma once
// A test of the statistics collector against the local statistics sink: a collector
// and a sender of the test's own (OwnStatistics), the test's own preferences
// (OwnPreferencesTest), with the hd1 chain and known versions, as the collector's
// settings, the events endpoint at /stats/e/ and the launcher endpoint at /stats/l/.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Config/PreferencesTestSupport.h"
#include "Stats/PreferencesStatisticsSettings.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsManager.h"
#include "Stats/StatsTestSupport.h"
#include "Support/OwnStatistics.h"
#include "Support/UpdateServiceProcess.h"

namespace qx::test {

class CollectorTest : public OwnPreferencesTest, public OwnStatistics {
 protected:
  static constexpr const char* kSessionId = "0123456789ABCDEF0123456789ABCDEF";

  void SetUp() override {
    OwnPreferencesTest::SetUp();
    collector.Records().ResetReport();  // the id of this test's registry
    collector.Records().SetSessionId(kSessionId);
    service = std::make_unique<UpdateServiceProcess>(dir.Path());
    const String info = String::Format(
        L"<info><stats_service_url>%S</stats_service_url><lang>de</lang>"
        L"<downloading_speed_limit>2048</downloading_speed_limit><supported_chains>hd1</supported_chains>"
        L"<launcher_ver>1.0</launcher_ver><client_ver>5.0</client_ver><content_ver>3.0</content_ver>"
        L"<hdcontent_ver>7.0</hdcontent_ver></info>",
        service->Url("/stats/l"));
    ASSERT_EQ(Prefs()->LoadFromData(InfoPath(), info), 1);
    ASSERT_EQ(Chains().GetSelectedChainName(), L"hd1");
    Chains().SetCurrentIndex(-1);
    id = collector.GetInstallationId().ToUtf8();
  }

  void TearDown() override {
    service.reset();
    OwnPreferencesTest::TearDown();
  }

  // Runs one step under the collector's lock.
  template <typename Step>
  void Report(Step step) {
    step(*collector.Hold());
  }

  // Points both messengers at the sink, the events one as the update answer does.
  void ConnectBoth() {
    Report([this](StatisticsCollector& c) { c.Keeper().SetEventsUrl(service->Url("/stats/e")); });
    ConnectLauncher();
  }
  void ConnectLauncher() {
    sender.GetMessenger(StatisticsMessage::KIND_LAUNCHER)->SetUrl(service->Url("/stats/l"));
  }

  void EnterPart(const wchar_t* part) { ASSERT_TRUE(Chains().SetCurrentPart(part)); }
  void CompletePart(const wchar_t* part, const wchar_t* version) {
    Prefs()->SetValue(part, version);
    Chains().SetPartCompleted(part, true);
  }

  struct Sent {
    std::vector<std::string> events;    // the query after "event=", kind 0
    std::vector<std::string> launcher;  // the path after "launcher/", kind 1, without the leading keys
    std::vector<std::string> reports;   // POST bodies
  };

  // Everything sent so far: a last message on each endpoint marks the end. The
  // report travels on a thread of its own and may come after the marks, so a test
  // that expects reports names how many to wait for.
  Sent TakeSent(std::size_t reportsExpected = 0) {
    sender.Send(StatisticsMessage::Create(StatisticsMessage::KIND_EVENTS, "end", collector.Records()));
    sender.Send(StatisticsMessage::Create(StatisticsMessage::KIND_LAUNCHER, "end", collector.Records()));
    Sent sent;
    const std::string eventsHead = "/stats/e/nginx_stats?installation_id=" + id + "&event=";
    const std::string sessionKey = std::string("&session_id=") + kSessionId;
    for (int ends = 0; ends < 2 || sent.reports.size() < reportsExpected;) {
      const auto records = WaitForRecords(*service, pvt_taken + 1);
      if (records.size() <= pvt_taken) {
        ADD_FAILURE() << "the end marks or the reports did not arrive";
        break;
      }
      const auto& record = records[pvt_taken++];
      if (record.method == "POST") {
        sent.reports.push_back(record.body);
      } else if (record.target.rfind(eventsHead, 0) == 0) {
        const std::string rest = record.target.substr(eventsHead.size());
        if (rest == "end") {
          ++ends;
        } else {
          sent.events.push_back(rest);
        }
      } else if (record.target.rfind("/stats/l/launcher/", 0) == 0) {
        std::string rest = record.target.substr(18);
        const auto query = rest.find('?');
        const auto keys = rest.find(sessionKey);
        if (keys == std::string::npos) {
          ADD_FAILURE() << "no session id: " << record.target;
          continue;
        }
        rest = rest.substr(0, query) + rest.substr(keys + sessionKey.size());
        if (rest == "end") {
          ++ends;
        } else {
          sent.launcher.push_back(rest);
        }
      } else {
        ADD_FAILURE() << "unexpected request " << record.target;
      }
    }
    return sent;
  }

  std::unique_ptr<UpdateServiceProcess> service;
  std::string id;

 private:
  std::size_t pvt_taken = 0;
  const PreferencesStatisticsSettings pvt_settings{preferences.Ref()};
  ScopedStatisticsSettings pvt_given{collector, pvt_settings};
};

}  // namespace qx::test
