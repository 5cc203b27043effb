#pragma once

// The expert store over scripted parts, for its controller and render tests: a list fetch the test answers (and
// can hold), role file steps that log and can fail, update flags the test sets, and the chat-side writes of a
// summon recorded in order with the case, navigation and hand-over holders.
#include <memory>
#include <optional>
#include <stdexcept>

#include <QSet>
#include <QStringList>

#include "account/experts/expert_holders.h"
#include "account/experts/expert_store_controller.h"
#include "account/experts/expert_store_grid_model.h"
#include "backend/service_lifetime.h"
#include "cases/case_holders.h"
#include "common/fake_frame_scheduler.h"
#include "common/message_bar_service.h"
#include "navigation/navigation_state.h"
#include "testing/fake_event_tracker.h"
#include "testing/task_gate.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane::testing {

using namespace Qt::StringLiterals;

inline Expert expert(const QString& id, const QString& name, QStringList tags = {}, qint64 usedCount = 0,
              const QString& role = QString()) {
  Expert e;
  e.id = id;
  e.name = name;
  e.tags = std::move(tags);
  e.usedCount = usedCount;
  e.roleFileUrl = role;
  e.description = name + u" 的描述"_s;
  return e;
}

inline const QList<Expert> kExperts{expert(u"e1"_s, u"合同审查"_s, {u"合同"_s}, 3, u"roles/e1.md"_s),
                             expert(u"e2"_s, u"劳动仲裁"_s, {u"劳动"_s, u"合同"_s}, 9),
                             expert(u"e3"_s, u"刑事辩护"_s, {}, 1, u"roles/e3.md"_s)};

struct StoreWorld {
  testing::VirtualClock clock;
  testing::TempPreferences prefs;
  FakeFrameScheduler frames;
  testing::FakeEventTracker tracker;
  NavigationState navigation;
  CaseHolders cases;
  MessageBarService messages{clock};

  // What the backend answers the next list fetch: a list, or an error text; the gate holds the fetch.
  QList<Expert> nextList = kExperts;
  std::optional<QString> nextError;
  testing::TaskGate fetchGate;
  int fetches = 0;
  std::unique_ptr<ExpertHolders> holders;

  // The writes of a summon and the backend calls, in order.
  QStringList log;
  QSet<QString> outdated;  // experts whose role file of another version is on disk
  int hasUpdateCalls = 0;
  bool ensureFails = false;
  bool refreshFails = false;
  testing::TaskGate roleGate;
  // The expert services' lifetime, which a logout ends before their holders and downloads go.
  ServiceLifetime services;
  std::unique_ptr<ExpertStoreController> store;

  QCoro::Task<QList<Expert>> fetch() {
    ++fetches;
    co_await fetchGate.pass();
    if (nextError) throw std::runtime_error(nextError->toStdString());
    co_return nextList;
  }

  StoreWorld() {
    holders = makeExpertHolders();
    QObject::connect(&cases, &CaseHolders::selectedCaseIdChanged, [this](auto, const std::optional<QString>& id) {
      log.append(u"case="_s + id.value_or(u"none"_s));
    });
    QObject::connect(&navigation, &NavigationState::currentNavigationChanged, [this](auto, NavigationItem item) {
      log.append(u"navigation="_s + QString::number(static_cast<int>(item)));
    });
    QObject::connect(holders.get(), &ExpertHolders::pendingDraftExpertChanged, [this] {
      const auto& pending = holders->pendingDraftExpert();
      log.append(u"pendingExpert="_s + (pending ? pending->id : u"none"_s) + u" prompt="_s +
                 holders->pendingDraftPrompt().value_or(u"none"_s));
    });
    store = std::make_unique<ExpertStoreController>(ExpertStoreController::Options{
        .holders = *holders,
        .backend = {.ensureRoleMarkdown = [this](Expert e) { return role(u"ensure "_s, std::move(e), ensureFails); },
                    .refreshRoleMarkdown = [this](Expert e) { return role(u"refresh "_s, std::move(e), refreshFails); },
                    .hasUpdate = [this](const Expert& e) {
                      ++hasUpdateCalls;
                      return outdated.contains(e.id);
                    },
                    .summon = [this](const QString& id) { log.append(u"summon "_s + id); },
                    .services = services.token()},
        .tracker = tracker,
        .clock = clock,
        .frames = frames,
        .navigation = navigation,
        .cases = cases,
        .messages = messages,
        .draft = {.removeHomeDraftInput = [this] { log.append(u"removeDraft"_s); },
                  .setChatSessionKey = [this](const QString& key) { log.append(u"key="_s + key); },
                  .startFreshDraft = [this] { log.append(u"freshDraft"_s); }}});
  }

  std::unique_ptr<ExpertHolders> makeExpertHolders();

  QCoro::Task<std::optional<QString>> role(QString what, Expert e, bool fails) {
    log.append(what + e.id);
    co_await roleGate.pass();
    if (fails) throw std::runtime_error("download failed");
    outdated.remove(e.id);
    co_return u"/home/u/.vellomir/experts/"_s + e.id + u"/role_v0.md"_s;
  }

  // Shows the page and lets its first frame run the first fetch to its end.
  void activate() {
    store->setNavigationItem(NavigationItem::expert);
    frames.presentFrame();
    testing::waitUntil([this] { return !holders->expertList().isLoading(); });
  }
  void refreshAndWait() {
    store->refresh();
    testing::waitUntil([this] { return !holders->expertList().isLoading(); });
  }
  QStringList gridIds() const {
    QStringList ids;
    for (const ExpertCardData& card : store->grid().rows()) ids.append(card.expert.id);
    return ids;
  }
};

inline std::unique_ptr<ExpertHolders> StoreWorld::makeExpertHolders() {
  return std::make_unique<ExpertHolders>(
      ExpertHolders::Options{.fetchExperts = [this] { return fetch(); }, .preferences = &prefs.preferences()});
}

}  // namespace dorvane::testing
