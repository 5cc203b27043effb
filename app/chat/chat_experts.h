#pragma once

// The experts the chat uses: what an expert is, the recently summoned list and the role-file reading. The least
// form; the expert store fills the list and the files.
#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace dorvane {

struct Expert {
  QString id;
  QString title;
  QString name;  // the id when the list gave no name
  QString roleFileUrl;

  QString displayTitle() const { return title.trimmed().isEmpty() ? name : title.trimmed(); }
  bool hasTitle() const { return !title.trimmed().isEmpty(); }
  bool hasRoleFile() const { return !roleFileUrl.trimmed().isEmpty(); }
  bool operator==(const Expert&) const = default;
};

// Reads an expert's role file (fetching it first when it is not on disk).
class ExpertRoleSource {
 public:
  virtual ~ExpertRoleSource() = default;
  // "" when the expert has no role file or reading fails.
  virtual QCoro::Task<QString> readRoleMarkdown(Expert expert) = 0;
  // Fetches the role file to disk without anyone waiting.
  virtual void ensureRoleMarkdown(const Expert& expert) = 0;
};

// The application-wide expert holders the chat reads and writes.
class ExpertHolders : public QObject {
  Q_OBJECT

 public:
  static constexpr int kRecentLimit = 20;
  using QObject::QObject;

  const QList<Expert>& experts() const { return experts_; }  // empty while loading or failed
  void setExperts(QList<Expert> experts);
  const QStringList& recentIds() const { return recent_; }
  // Moves the trimmed id to the front (at most 20); blank ids do nothing.
  void addRecent(const QString& expertId);

  const std::optional<QString>& pendingDraftPrompt() const { return pendingPrompt_; }
  void setPendingDraftPrompt(std::optional<QString> prompt);
  const std::optional<Expert>& pendingDraftExpert() const { return pendingExpert_; }
  void setPendingDraftExpert(std::optional<Expert> expert);

 signals:
  void expertsChanged();
  void recentIdsChanged();
  void pendingDraftPromptChanged();
  void pendingDraftExpertChanged();

 private:
  QList<Expert> experts_;
  QStringList recent_;
  std::optional<QString> pendingPrompt_;
  std::optional<Expert> pendingExpert_;
};

}  // namespace dorvane
