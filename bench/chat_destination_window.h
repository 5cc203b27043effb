#pragma once

// The chat destination where the user meets a conversation, for the benchmarks that open conversations there: the
// kept chat screens with their real controllers and the host's view in a window that counts its frames, over an
// engine client, and a watch that tells when the GUI thread has come to rest.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "account/experts/expert_holders.h"
#include "account/experts/expert_repository.h"
#include "app_bench_util.h"
#include "cases/case_holders.h"
#include "cases/cases_notifier.h"
#include "cases/cases_repository.h"
#include "chat/core/chat_services.h"
#include "chat/screen/chat_screen.h"
#include "chat/screen/chat_screen_registry.h"
#include "chat/workspace/chat_destination.h"
#include "chat/workspace/chat_workspace_host.h"
#include "common/clock.h"
#include "common/fake_clipboard.h"
#include "common/fake_file_picker.h"
#include "common/fake_url_opener.h"
#include "common/frame_scheduler.h"
#include "common/message_bar_service.h"
#include "common/qml_module.h"
#include "engine_client/borvik_client.h"
#include "navigation/navigation_state.h"
#include "testing/fake_event_tracker.h"
#include "testing/temp_preferences.h"

namespace dorvane::bench {

// A window that counts its frames.
class CountingWindow : public QQuickWindow {
 public:
  CountingWindow() {
    connect(this, &QQuickWindow::frameSwapped, this, [this] { ++frames_; });
  }
  size_t frames() const { return frames_; }

 private:
  size_t frames_ = 0;
};

// Where the view stands in its window: by default it fills a window of 1440 x 900.
struct ChatDestinationLayout {
  QSize window{1440, 900};
  QRect view{0, 0, 1440, 900};
};

// The chat destination as the main screen holds it (the kept chat screens with their real controllers and the
// host's view), over the engine, in a window; `modelReference` gives the engine's name of a model.
class ChatDestinationWindow {
 public:
  ChatDestinationWindow(BorvikClient& client, const QString& casesDir, QString (*modelReference)(const QString&),
                        ChatDestinationLayout layout = {})
      : casesRepository_(CasesRepository::Options{
            .baseDir = casesDir, .preferences = prefs_.preferences(), .clock = systemClock()}) {
    prefs_.setText(QStringLiteral("user_info"), QStringLiteral(R"({"data":{"userId":"u-1"}})"));
    prefs_.setText(QStringLiteral("sorvell_model_list"), QStringLiteral(R"([{"id":"m1","name":"模型一"}])"));
    chat_ = std::make_unique<ChatServices>(ChatServices::Options{.client = client,
                                                                 .clientInitialized = [] { return true; },
                                                                 .clock = systemClock(),
                                                                 .preferences = prefs_.preferences(),
                                                                 .modelReference = modelReference});
    destination_ = std::make_unique<ChatDestination>(ChatDestination::Options{.chat = *chat_,
                                                                              .navigation = navigation_,
                                                                              .cases = cases_,
                                                                              .casesNotifier = casesNotifier_,
                                                                              .frames = frames_,
                                                                              .clock = systemClock(),
                                                                              .preferences = prefs_.preferences(),
                                                                              .files = files_,
                                                                              .clipboard = clipboard_,
                                                                              .opener = opener_,
                                                                              .messages = messages_,
                                                                              .experts = experts_,
                                                                              .roles = roles_,
                                                                              .tracker = &tracker_});
    addDorvaneImportPath(qml_);
    qml_.setIncubationController(window.incubationController());
    QQmlComponent component(&qml_, QUrl(QStringLiteral("qrc:/Dorvane/chat/qml/ChatWorkspaceHostView.qml")));
    view_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"host", QVariant::fromValue(destination_->hostObject())},
         {"screens", QVariant::fromValue(destination_->screensObject())},
         {"caseGuide", QVariant::fromValue(destination_->caseGuideObject())}})));
    if (!view_) {
      throw std::runtime_error("the chat destination's view did not load: " + component.errorString().toStdString());
    }
    window.resize(layout.window);
    view_->setParentItem(window.contentItem());
    view_->setPosition(layout.view.topLeft());
    view_->setSize(layout.view.size());
    window.setColor(Qt::white);
    window.show();
  }
  ~ChatDestinationWindow() {
    view_.reset();
    destination_.reset();
    chat_.reset();
  }

  // What a tap on the conversation's row in the sidebar writes.
  void show(const QString& sessionId) {
    navigation_.setCurrentNavigation(NavigationItem::chat);
    cases_.setSelectedCaseId(std::nullopt);
    chat_->holders().setSessionKey(sessionId);
  }

  // A conversation's kept screen; null before it is made.
  ChatScreen* screen(const QString& sessionId) const {
    auto& host = *qobject_cast<ChatWorkspaceHost*>(destination_->hostObject());
    const std::optional<ChatScreenEntry> entry = host.entryFor(sessionId);
    if (!entry) return nullptr;
    return qobject_cast<ChatScreen*>(
        destination_->screens().screenFor(entry->viewKey, entry->sessionRef, entry->controllerRef, entry->isDraft));
  }

  bool loaded(const QString& sessionId) const {
    const ChatScreen* shown = screen(sessionId);
    return shown && shown->controller() && shown->controller()->state()->lifecycle == SessionLifecycle::active &&
           !shown->controller()->state()->entries.isEmpty();
  }

  // The kept screens' view in the window.
  QQuickItem* view() const { return view_.get(); }
  // The timeline list of a conversation's screen, shown or not; null before its view is made.
  QQuickItem* listOf(const QString& sessionId) const {
    const std::optional<ChatScreenEntry> entry =
        qobject_cast<ChatWorkspaceHost*>(destination_->hostObject())->entryFor(sessionId);
    if (!entry) return nullptr;
    const QString screenName = QStringLiteral("chatScreen_%1").arg(entry->viewKey);
    for (QQuickItem* screenItem : items(view_.get())) {
      if (screenItem->objectName() != screenName) continue;
      for (QQuickItem* item : items(screenItem)) {
        if (item->objectName() == QLatin1String("timelineList")) return item;
      }
    }
    return nullptr;
  }

  // The shown screen's timeline list.
  QQuickItem* list() const {
    for (QQuickItem* item : items(view_.get())) {
      if (item->objectName() == QLatin1String("timelineList") && item->isVisible()) return item;
    }
    return nullptr;
  }

  // Whether a reply's text holding `text` stands inside the list's visible part.
  bool showsText(const QString& text) const {
    QQuickItem* shown = list();
    if (!shown) return false;
    const QRectF viewport = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
    for (QQuickItem* item : items(shown)) {
      if (item->objectName() != QLatin1String("markdownText") || !item->isVisible() || item->height() <= 0) continue;
      if (!item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersects(viewport)) continue;
      if (item->property("text").toString().contains(text)) return true;
    }
    return false;
  }

  // The tool-call items built in the shown screen's list.
  int toolCallItems() const {
    QQuickItem* shown = list();
    if (!shown) return 0;
    int count = 0;
    for (QQuickItem* item : items(shown)) count += item->objectName() == QLatin1String("toolCallItem") ? 1 : 0;
    return count;
  }

  // Whether the list stands at its end.
  bool atEnd() const {
    QQuickItem* shown = list();
    if (!shown) return false;
    const double end = shown->property("originY").toDouble() + shown->property("contentHeight").toDouble();
    return shown->property("contentY").toDouble() + shown->height() >= end - 2;
  }

  CountingWindow window;

 private:
  static std::vector<QQuickItem*> items(QQuickItem* root) {
    std::vector<QQuickItem*> out{root};
    for (size_t i = 0; i < out.size(); ++i) {
      for (QQuickItem* child : out[i]->childItems()) out.push_back(child);
    }
    return out;
  }

  testing::TempPreferences prefs_;
  WindowFrameScheduler frames_{&window};
  FakeFilePicker files_;
  FakeClipboard clipboard_;
  FakeUrlOpener opener_;
  MessageBarService messages_{systemClock()};
  testing::FakeEventTracker tracker_;
  ExpertHolders experts_;
  ExpertRepository roles_{ExpertRepository::Options{}};
  NavigationState navigation_;
  CaseHolders cases_;
  CasesRepository casesRepository_;
  CasesNotifier casesNotifier_{casesRepository_, cases_, systemClock()};
  std::unique_ptr<ChatServices> chat_;
  std::unique_ptr<ChatDestination> destination_;
  QQmlEngine qml_;
  std::unique_ptr<QQuickItem> view_;
};

// Whether the GUI thread has rested (no frame, under 10 ms of CPU each 100 ms) for a while, looked at every 100 ms.
class RestWatch : public QObject {
 public:
  explicit RestWatch(const CountingWindow& window) : window_(window) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const auto cpu = threadCpuTime();
      const bool busy = cpu - cpu_ - std::exchange(excluded_, std::chrono::nanoseconds{}) > std::chrono::milliseconds(10) ||
                        window_.frames() != frames_;
      cpu_ = cpu;
      frames_ = window_.frames();
      if (busy) lastBusy_ = std::chrono::steady_clock::now();
    });
  }
  void start() {
    started_ = lastBusy_ = std::chrono::steady_clock::now();
    cpu_ = threadCpuTime();
    frames_ = window_.frames();
    timer_.start();
  }
  bool restedFor(std::chrono::milliseconds quiet) const { return std::chrono::steady_clock::now() - lastBusy_ >= quiet; }
  // Seconds from the start to the last busy moment.
  double busyFor() const { return std::chrono::duration<double>(lastBusy_ - started_).count(); }
  // The bench's own looking at the items is no work of the screen's.
  void exclude(std::chrono::nanoseconds cpu) { excluded_ += cpu; }
  std::chrono::steady_clock::time_point lastBusy() const { return lastBusy_; }

 private:
  const CountingWindow& window_;
  QTimer timer_;
  std::chrono::steady_clock::time_point started_, lastBusy_;
  std::chrono::nanoseconds cpu_{};
  std::chrono::nanoseconds excluded_{};
  size_t frames_ = 0;
};

}  // namespace dorvane::bench
