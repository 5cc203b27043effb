/*
 * Checks batching, fault reporting and the device identity against a whole backend built by
 * BackendHarness. The service tests track events, let them go by clock or by flush(), and then
 * read the batches that the scripted server received. The harness clock moves when a test advances
 * it, so the delay of 5 s can be checked to the millisecond. The identity tests start separate
 * backends with different machine ids, and the last test builds its own reader over files in a
 * temporary directory.
 */
#include "backend/tracking_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/request_exception.h"
#include "backend/tracking_device_id.h"
#include "backend/tracking_properties.h"
#include "testing/backend_harness.h"
#include "testing/scripted_backend.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::BackendHarness;
using testing::runTask;
using testing::ScriptedBackend;
using testing::trackedEvents;
using testing::trackingBatches;
using std::chrono::milliseconds;

// The path as the server sees it, longer by "/lawyer" than the one flushOnce() hands to post().
constexpr char kReportPath[] = "/lawyer/vellomir/tracking/report";

class TrackingServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_unique<BackendHarness>(testing::BackendHarnessOptions{.apiBaseUrl = server_.baseUrl()});
    backend_->start();
  }
  TrackingService& tracking() { return backend_->services->tracking(); }
  size_t reports() const { return server_.receivedCount(kReportPath); }
  // Waits until the service has nothing left to send.
  void waitForReports(size_t count) {
    // ASSERT_TRUE leaves this helper alone on failure, not the calling test, which then goes on to
    // its own checks.
    ASSERT_TRUE(testing::waitUntil([&] { return reports() >= count; })) << reports();
    // The server counts a request before the client has dealt with the reply. flush() joins a run
    // still in progress, so the queue and the service are settled when this returns.
    runTask(tracking().flush());
  }

  // Declared before backend_, so it is destroyed after it and outlives the client that talks to
  // it.
  ScriptedBackend server_;
  std::unique_ptr<BackendHarness> backend_;
};

// The events are tracked at 0, 100, up to 1300 ms, and the clock stands at 1400 ms after the loop.
// The timer counts from the first event, so the batch is due at 5000 ms and not 5 s after the last
// one.
TEST_F(TrackingServiceTest, FourteenEventsGoOutTogetherFiveSecondsAfterTheFirst) {
  for (int i = 0; i < 14; ++i) {
    tracking().track(QStringLiteral("e%1").arg(i));
    backend_->clock.advance(milliseconds(100));
  }
  testing::processEvents();
  EXPECT_EQ(reports(), 0u);
  // Advances 3599 ms, from 1400 to 4999 ms, one millisecond before the batch is due.
  backend_->clock.advance(milliseconds(5000 - 1400 - 1));
  testing::processEvents();
  EXPECT_EQ(reports(), 0u);
  backend_->clock.advance(milliseconds(1));
  waitForReports(1);
  const auto batches = trackingBatches(server_);
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0]["events"].size(), 14u);
  EXPECT_EQ(batches[0]["events"][0]["eventId"], "e0");
  EXPECT_EQ(batches[0]["events"][13]["eventId"], "e13");
}

// The clock is never advanced and waitForReports() does not flush until a report has arrived, so
// the count alone must have set it off.
TEST_F(TrackingServiceTest, TheFifteenthEventSendsABatchAtOnce) {
  for (int i = 0; i < 15; ++i) tracking().track(QStringLiteral("e%1").arg(i));
  waitForReports(1);
  EXPECT_EQ(trackingBatches(server_).at(0)["events"].size(), 15u);
  EXPECT_EQ(tracking().queuedCount(), 0);
}

TEST_F(TrackingServiceTest, FortyEventsGoOutAsFifteenFifteenAndTenInQueueOrder) {
  // The fifteenth call takes the first 15 events out of the queue. The other 25 gather behind that
  // report, and the same drain sends them as 15 and 10.
  for (int i = 0; i < 40; ++i) tracking().track(QStringLiteral("e%1").arg(i));
  runTask(tracking().flush());
  const auto batches = trackingBatches(server_);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0]["events"].size(), 15u);
  EXPECT_EQ(batches[1]["events"].size(), 15u);
  EXPECT_EQ(batches[2]["events"].size(), 10u);
  const Json events = trackedEvents(server_);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(events[i]["eventId"], QStringLiteral("e%1").arg(i).toStdString());
}

TEST_F(TrackingServiceTest, BatchBodyCarriesDeviceSystemAndGlobalProperties) {
  // The padded id must arrive trimmed. Of the five calls here three become events, as a blank id
  // and a blank page name are ignored.
  tracking().track(QStringLiteral("  vellomir_click  "), QStringLiteral("首页"), Json{{"n", 1}});
  tracking().track(QStringLiteral("   "));  // ignored
  // An optional that holds a null QString, not an empty optional; toJson() must leave out
  // "pageName" for it as well.
  tracking().track(QStringLiteral("no_page"), QString());
  tracking().trackPage(QStringLiteral(" 会话 "));
  tracking().trackPage(QStringLiteral("  "));
  runTask(tracking().flush());
  const auto batches = trackingBatches(server_);
  ASSERT_EQ(batches.size(), 1u);
  const Json& batch = batches[0];
  // SetUp() passes no machine id, so this is the hash for the one the harness uses by default.
  const QByteArray deviceId =
      QCryptographicHash::hash("linux|0123456789abcdef0123456789abcdef", QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(batch["deviceId"], deviceId.toStdString());
  EXPECT_EQ(batch["globalProperty"], (Json{{"utm_channel", "CLIENT_OFFICIAL"}}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : batch["systemProperty"].items()) keys.push_back(key);
  // The vectors are compared in order, so this also pins the order of the keys. "device_brand" and
  // "device_model" are absent because this backend has no DMI values to read.
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "os_version", "app_version", "device_type"}));
  EXPECT_EQ(batch["systemProperty"]["os"], "linux");
  EXPECT_EQ(batch["systemProperty"]["app_version"], "1.2.3");
  // flushOnce() does not set this key; it is added after the body has been handed to post().
  EXPECT_TRUE(batch.contains("timeStamp"));
  // The clock has not moved since the events were tracked, so one value fits all three.
  const qint64 now = backend_->clock.now().toMSecsSinceEpoch();
  EXPECT_EQ(batch["events"], (Json{
                                 {{"eventId", "vellomir_click"}, {"eventTimestamp", now}, {"pageName", "首页"},
                                  {"properties", {{"n", 1}}}},
                                 {{"eventId", "no_page"}, {"eventTimestamp", now}},
                                 {{"eventId", "$$_page_start"}, {"eventTimestamp", now}, {"pageName", "会话"}},
                             }));
}

TEST_F(TrackingServiceTest, PropertiesAreCopiedWhenTracked) {
  Json properties{{"step", 1}};
  tracking().track(QStringLiteral("e"), std::nullopt, properties);
  // Changes the caller's object after queueing. The event must still carry 1, since track()
  // received its own copy.
  properties["step"] = 2;
  runTask(tracking().flush());
  EXPECT_EQ(trackedEvents(server_)[0]["properties"], (Json{{"step", 1}}));
}

TEST_F(TrackingServiceTest, AFailedReportIsDroppedAndLogged) {
  // With a 502 reply the three events must be lost, not put back: one request, an empty queue and
  // the number 3 in the warning.
  server_.setReply(kReportPath, {.status = 502, .body = "bad gateway", .contentType = "text/plain"});
  for (int i = 0; i < 3; ++i) tracking().track(QStringLiteral("e%1").arg(i));
  runTask(tracking().flush());
  EXPECT_EQ(reports(), 1u);
  EXPECT_EQ(tracking().queuedCount(), 0);
  EXPECT_TRUE(backend_->log.contains(QStringLiteral("[WARNING] 埋点上报失败（已丢弃 3 条）: HttpCallError [bad response]")));

  // Back to an ordinary reply, to show that a failed report does not stop later ones.
  server_.setReply(kReportPath, {});
  tracking().track(QStringLiteral("after"));
  runTask(tracking().flush());
  const auto batches = trackingBatches(server_);
  // The server records the refused batch too, so the new event is in the second one.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1]["events"], (Json{{{"eventId", "after"}, {"eventTimestamp", backend_->clock.now().toMSecsSinceEpoch()}}}));
}

// Five calls give three events: the one without a level is ignored altogether, and the one caused
// by a RequestException is logged but not tracked.
TEST_F(TrackingServiceTest, SystemExceptions) {
  tracking().trackSystemException(QStringLiteral(" 错误 "), QStringLiteral(" 出错了 "), QStringLiteral(" 启动失败 "),
                                  QStringLiteral(" 首页 "));
  tracking().trackSystemException(QStringLiteral("警告"), std::nullopt, QStringLiteral("无消息"));
  tracking().trackSystemException(QString(), QStringLiteral("x"), QStringLiteral("无级别"));
  // 1500 characters must come out as 1000. This character takes one UTF-16 unit, so the QString
  // length equals the number of code points.
  tracking().trackSystemException(QStringLiteral("致命"), QString(1500, QChar(0x4E2D)), QStringLiteral("很长"));
  // A failed backend call is the request client's to track: logged here, no event.
  tracking().trackSystemException(QStringLiteral("错误"), QStringLiteral("余额不足"), QStringLiteral("支付失败"),
                                  std::nullopt, std::make_exception_ptr(RequestException(QStringLiteral("余额不足"))));
  runTask(tracking().flush());
  const Json events = trackedEvents(server_);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["properties"], (Json{{"vellomir_exception_type", "启动失败"},
                                           {"vellomir_error_level", "错误"},
                                           {"vellomir_page_name", "首页"},
                                           {"vellomir_error_msg", "出错了"}}));
  // Without a message or a page name the keys are left out, not sent empty.
  EXPECT_EQ(events[1]["properties"], (Json{{"vellomir_exception_type", "无消息"}, {"vellomir_error_level", "警告"}}));
  EXPECT_EQ(QString::fromStdString(events[2]["properties"]["vellomir_error_msg"]), QString(1000, QChar(0x4E2D)));

  const QString log = backend_->log.text();
  EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] [SystemException] 启动失败: 出错了")));
  // The line break directly after the type shows that no ": " is written when there is no message.
  EXPECT_TRUE(log.contains(QStringLiteral("[WARNING] [SystemException] 无消息\n")));
  EXPECT_TRUE(log.contains(QStringLiteral("[FATAL] [SystemException] 很长: ")));
  // The text of the cause follows on a line of its own.
  EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] [SystemException] 支付失败: 余额不足\n[Error] 余额不足")));
  EXPECT_FALSE(log.contains(QStringLiteral("无级别")));
}

TEST_F(TrackingServiceTest, ApiErrorsCutTheirMessageAndClampTheStatus) {
  // Covers several rules in one call: name and code are trimmed, 1200 letters are cut to 1000 and
  // the status -5 becomes 0. The second call has a blank name and must leave no event.
  tracking().trackSystemApiError(QStringLiteral(" /x "), nullptr, QStringLiteral(" E "), QString(1200, u'a'), -5);
  tracking().trackSystemApiError(QStringLiteral("  "), nullptr, QStringLiteral("E"), QStringLiteral("m"), 500);
  runTask(tracking().flush());
  const Json events = trackedEvents(server_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["properties"]["vellomir_api_name"], "/x");
  EXPECT_EQ(events[0]["properties"]["vellomir_http_status"], 0);
  EXPECT_EQ(events[0]["properties"]["vellomir_error_code"], "E");
  // Counts bytes, which equals the number of characters because the message is plain ASCII.
  EXPECT_EQ(events[0]["properties"]["vellomir_error_msg"].get<std::string>().size(), 1000u);
  EXPECT_TRUE(backend_->log.contains(QStringLiteral("[ERROR] [SystemException] API接口异常: /x | HTTP 0 | E | aaaa")));
}

// ---- device id and system properties ----------------------------------------------------------------------------

class TrackingIdentityTest : public ::testing::Test {
 protected:
  // A fixed base URL, as this fixture has no scripted server. The caller owns the backend and can
  // hold two at once to compare two installations.
  std::unique_ptr<BackendHarness> harness(const QString& machineId) {
    auto made = std::make_unique<BackendHarness>(
        testing::BackendHarnessOptions{.apiBaseUrl = QStringLiteral("http://localhost:9/lawyer/"), .machineId = machineId});
    made->start();
    return made;
  }
  static QString resolve(BackendHarness& backend) {
    return runTask(backend.services->trackingDeviceId().resolve()).value();
  }
};

TEST_F(TrackingIdentityTest, MachineIdGivesTheSameIdOnEveryStart) {
  // lookUp() hashes the machine id as the reader gives it, so the expected value without spaces
  // shows that the reader trims it.
  auto backend = harness(QStringLiteral("  abc123  "));
  const QString expected =
      QString::fromLatin1(QCryptographicHash::hash("linux|abc123", QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(resolve(*backend), expected);
  // The second call is answered from the cache and must agree with the first.
  EXPECT_EQ(resolve(*backend), expected);
  EXPECT_EQ(backend->services->preferences().getString(QStringLiteral("tracking_device_id")), expected);
  runTask(backend->services->preferences().remove(QStringLiteral("tracking_device_id")));
  // A new backend must arrive at the same id from the machine id alone, here given without the
  // padding.
  auto again = harness(QStringLiteral("abc123"));
  EXPECT_EQ(resolve(*again), expected);
}

TEST_F(TrackingIdentityTest, WithoutMachineIdARandomIdIsMadeAndStored) {
  auto backend = harness(QString());
  const QString id = resolve(*backend);
  // SHA-256 gives 32 bytes and so 64 digits. The random UUID is hashed too, which makes a fallback
  // id look like any other.
  EXPECT_EQ(id.size(), 64);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(id).hasMatch());
  EXPECT_EQ(backend->services->preferences().getString(QStringLiteral("tracking_device_id")), id);
  EXPECT_TRUE(backend->log.contains(QStringLiteral("[WARNING] 采集硬件指纹失败，将降级 uuid: ")));
  // A second installation without the stored id gets another one.
  auto other = harness(QString());
  EXPECT_NE(resolve(*other), id);
}

TEST_F(TrackingIdentityTest, AStoredIdWins) {
  auto backend = harness(QStringLiteral("abc123"));
  // Stored before the first resolve(), since a cached id would hide it. The value is used as it is
  // apart from trimming: it need not be 64 hexadecimal digits, and the machine id is not
  // consulted.
  runTask(backend->services->preferences().setString(QStringLiteral("tracking_device_id"), QStringLiteral(" stored ")));
  EXPECT_EQ(resolve(*backend), QStringLiteral("stored"));
}

TEST(TrackingSystemPropertyTest, DmiVendorAndProductWhenReadable) {
  QTemporaryDir dir;
  QDir().mkpath(dir.filePath(QStringLiteral("dmi")));
  // The padding and line breaks must be gone from the result. build() copies the values unchanged,
  // so the reader has to strip them.
  for (const auto& [name, text] : {std::pair{"sys_vendor", " Framework \n"}, std::pair{"product_name", "Laptop 13\n"}}) {
    QFile file(dir.filePath(QStringLiteral("dmi/") + QLatin1String(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // The machine-id file is never created; build() does not need one.
  DeviceInfoReader device(dir.filePath(QStringLiteral("machine-id")), dir.filePath(QStringLiteral("dmi")));
  TrackingSystemProperty property(device, QStringLiteral("2.0.0"));
  const Json built = property.build();
  EXPECT_EQ(built["device_brand"], "Framework");
  EXPECT_EQ(built["device_model"], "Laptop 13");
  EXPECT_EQ(built["app_version"], "2.0.0");
  EXPECT_EQ(built["device_type"], "desktop");
  // The value depends on the machine that runs the test, so it is checked only for being present.
  EXPECT_FALSE(built["os_version"].get<std::string>().empty());
  EXPECT_EQ(property.build(), built);
}

}  // namespace
}  // namespace dorvane
