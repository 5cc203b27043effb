#pragma once

// The expert store page: the backend's experts as a grid of cards with a search field, tag chips and two sort
// orders; a card's consult button summons the expert into a fresh chat draft, its update marker fetches the
// current role file again, a tap opens the detail dialog (ExpertDetailController). The page (ExpertStoreScreen.qml)
// binds to the properties below and forwards input; every rule lives here.
//
// Summoning writes the chat's side in a fixed order through ExpertDraftPorts (the assembly fills them from the
// chat's drafts, holders and workspace host), then, two frames later, leaves the prompt and the expert in the
// expert holders for the fresh draft screen to take.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "account/experts/expert.h"
#include "account/experts/expert_store_rules.h"
#include "backend/service_lifetime.h"
#include "navigation/navigation_item.h"

namespace dorvane {

class AppTimer;
class CaseHolders;
class Clock;
class EventTracker;
class ExpertApi;
class ExpertDetailController;
class ExpertHolders;
class ExpertRepository;
class ExpertServices;
class ExpertStoreGridModel;
class FrameScheduler;
class MessageBarService;
class NavigationState;

// The chat-side writes of a summon, in the order they run.
struct ExpertDraftPorts {
  // Drops the unsent input of the home draft ("__draft__").
  std::function<void()> removeHomeDraftInput;
  // The session key the chat destination shows.
  std::function<void(const QString& key)> setChatSessionKey;
  // After its next frame the chat host replaces the home draft's screen by a fresh one.
  std::function<void()> startFreshDraft;
};

// What the page does with role files and the backend beyond the holders.
struct ExpertStoreBackend {
  // The local role file's path, downloading it when missing; throws when the download fails.
  std::function<QCoro::Task<std::optional<QString>>(Expert)> ensureRoleMarkdown;
  // Downloads the current role file again; throws when it fails.
  std::function<QCoro::Task<std::optional<QString>>(Expert)> refreshRoleMarkdown;
  // A role file of another version is on disk, the current one is not (lists the expert's folder).
  std::function<bool(const Expert&)> hasUpdate;
  // Counts a use at the backend; not awaited, never fails.
  std::function<void(const QString& expertId)> summon;
  // The lifetime of the services behind these: a routine resumed once they are going does nothing more.
  ServiceLifetime::Token services = {};
};

// The application's: the role files, the summon count and the lifetime of `services`.
ExpertStoreBackend expertStoreBackendOf(ExpertServices& services);

class ExpertStoreController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the main navigation")
  // 0 spinner, 1 error view, 2 list page (grid or empty panel).
  Q_PROPERTY(int pageState READ pageState NOTIFY listStateChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY listStateChanged)
  Q_PROPERTY(QString query READ query NOTIFY queryChanged)
  Q_PROPERTY(QStringList tags READ tags NOTIFY listStateChanged)
  // "" while no tag is selected ("全部" shows selected).
  Q_PROPERTY(QString selectedTag READ selectedTagText NOTIFY filterChanged)
  Q_PROPERTY(bool hasSelectedTag READ hasSelectedTag NOTIFY filterChanged)
  // 0 newest ("最新"), 1 hottest ("最热").
  Q_PROPERTY(int sort READ sortIndex NOTIFY filterChanged)
  Q_PROPERTY(int shownCount READ shownCount NOTIFY gridChanged)
  Q_PROPERTY(QObject* grid READ gridObject CONSTANT)
  // The open detail dialog's controller; null while none is open.
  Q_PROPERTY(QObject* detail READ detailObject NOTIFY detailChanged)

 public:
  struct Options {
    ExpertHolders& holders;
    ExpertStoreBackend backend;
    EventTracker& tracker;
    Clock& clock;
    FrameScheduler& frames;
    NavigationState& navigation;
    CaseHolders& cases;
    MessageBarService& messages;
    ExpertDraftPorts draft;
  };

  enum PageState { Spinner = 0, Error = 1, List = 2 };

  static constexpr char kPageName[] = "vellomir_expert_store_entry";
  static constexpr std::chrono::milliseconds kSearchTrackingDelay{500};
  static constexpr std::chrono::milliseconds kMessageDuration{4000};

  explicit ExpertStoreController(Options options, QObject* parent = nullptr);
  ~ExpertStoreController() override;

  // The navigation item the main window shows, handed on every change (the first call is the page's start): the
  // page view is tracked each time it turns to `expert`, and the list is fetched anew on the first such occasion.
  void setNavigationItem(NavigationItem item);

  // ---- the routines (awaitable; the invokables below start them)
  // Tracks, ensures the role file (failures ignored), counts the use, records the expert as recent, then writes
  // the chat side and, two frames later, hands the prompt and the expert to the fresh draft. A page or services
  // gone or going by the end of an await (a logout) do nothing more. One summon of an expert runs at a time: a
  // second while the first runs (a double click) does nothing.
  QCoro::Task<void> summonExpert(Expert expert, std::optional<QString> prompt);
  QCoro::Task<void> updateRole(Expert expert);

  // ---- what the page's controls call
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void setQuery(const QString& text);
  Q_INVOKABLE void clearQuery();
  // A chip: "" for "全部"; tapping the selected tag clears the selection.
  Q_INVOKABLE void tapTag(const QString& tag);
  Q_INVOKABLE void setSort(int sort);
  // Rows of the grid model.
  Q_INVOKABLE void consultAt(int row);
  Q_INVOKABLE void openDetailAt(int row);
  Q_INVOKABLE void updateRoleAt(int row);
  // The detail dialog has closed (by any of its ways).
  Q_INVOKABLE void detailClosed();

  // ---- state
  int pageState() const;
  QString errorText() const;
  const QString& query() const { return query_; }
  QStringList tags() const;
  const std::optional<QString>& selectedTag() const { return selectedTag_; }
  QString selectedTagText() const { return selectedTag_.value_or(QString()); }
  bool hasSelectedTag() const { return selectedTag_.has_value(); }
  ExpertSort sort() const { return sort_; }
  int sortIndex() const { return static_cast<int>(sort_); }
  int shownCount() const;
  // The experts the grid shows now, in its order.
  QList<Expert> shownExperts() const;
  ExpertStoreGridModel& grid() { return *grid_; }
  QObject* gridObject() const;
  ExpertDetailController* detail() const;
  QObject* detailObject() const;
  void openDetail(const Expert& expert);

 signals:
  void listStateChanged();
  void queryChanged();
  void filterChanged();
  void gridChanged();
  void detailChanged();

 private:
  void start();
  void trackPageView();
  void invalidateList();
  void onListChanged();
  // Builds the grid's rows again (asking hasUpdate for every shown expert).
  void rebuildGrid();
  // The summon's steps (summonExpert keeps it to one at a time).
  QCoro::Task<void> summonOnce(Expert expert, std::optional<QString> prompt);
  void unawaitedSummonCount(const QString& expertId);
  std::optional<Expert> expertAt(int row) const;
  // The detail dialog's update of the role file, after which the cards' update markers follow it, whether the
  // dialog is still open or not.
  QCoro::Task<std::optional<QString>> refreshRoleFromDetail(Expert expert);

  Options options_;
  bool started_ = false;
  bool activated_ = false;
  std::optional<NavigationItem> navigationItem_;
  QString query_;
  std::optional<QString> selectedTag_;
  ExpertSort sort_ = ExpertSort::newest;
  bool lastHadError_ = false;
  std::unique_ptr<AppTimer> searchTimer_;
  QString pendingSearch_;
  std::unique_ptr<ExpertStoreGridModel> grid_;
  QPointer<ExpertDetailController> detail_;
  // The experts whose summon runs.
  QSet<QString> summoning_;
};

}  // namespace dorvane
