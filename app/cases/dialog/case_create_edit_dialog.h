#pragma once

// The rules of the case form: a new case starts empty, an edited one with its name, tags and folder. What the user
// types into the name keeps at most 20 UTF-16 units (never half a surrogate pair), into the tags at most 200; an
// edited case's stored name, tags and folder stay as they are (not trimmed, not cut, tags not parsed again) until
// the user edits that field, so saving an unchanged field stores what was there. "创建"/"保存" is possible while not submitting with a name and a folder
// that are not blank. The form completes once, with the
// draft on submit or with nothing when it is dismissed (or goes before either), so a waiting caller always
// gets an answer.
//
//   CaseCreateEditDialog form({.files = picker, .tracker = tracker, .showMessage = show}, std::nullopt);
//   const std::optional<CaseDraft> draft = co_await form.result();
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "cases/dialog/case_draft.h"
#include "common/completion.h"

namespace dorvane {

class EventTracker;
class FilePicker;

class CaseCreateEditDialog : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened through CaseDialogs")
  Q_PROPERTY(bool editMode READ editMode CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString submitLabel READ submitLabel CONSTANT)
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(QString tagsText READ tagsText NOTIFY tagsTextChanged)
  Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
  Q_PROPERTY(bool hasFolder READ hasFolder NOTIFY folderChanged)
  Q_PROPERTY(bool picking READ picking NOTIFY stateChanged)
  Q_PROPERTY(bool submitting READ submitting NOTIFY stateChanged)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY closed)

 public:
  static constexpr qsizetype kNameMaxUnits = 20;
  static constexpr qsizetype kTagsMaxUnits = 200;

  struct Services {
    FilePicker& files;
    EventTracker& tracker;
    std::function<void(const QString& text)> showMessage;  // the snack bar
  };

  // With `initial` the form edits those values, without it a new case is made.
  CaseCreateEditDialog(Services services, std::optional<CaseDraft> initial, QObject* parent = nullptr);
  ~CaseCreateEditDialog() override;

  // Split at ASCII and full-width commas, each piece trimmed, blank pieces dropped; order and repeats kept.
  static QStringList parseTags(const QString& text);
  // The tags as the tags field shows them.
  static QString joinTags(const QStringList& tags) { return tags.join(QStringLiteral(", ")); }

  bool editMode() const { return editMode_; }
  QString title() const;
  QString submitLabel() const;
  const QString& name() const { return name_; }
  const QString& tagsText() const { return tagsText_; }
  const QString& folder() const { return folder_; }
  bool hasFolder() const { return !folder_.trimmed().isEmpty(); }
  bool picking() const { return picking_; }
  bool submitting() const { return submitting_; }
  bool canSubmit() const;
  bool isOpen() const { return open_; }
  // The form is being destroyed (its waiter is resumed from the destructor).
  bool isGoing() const { return going_; }

  // What the user typed; longer input is cut to the limit (the field then shows the cut text). The first edit of
  // a field replaces its stored value by the trimmed text (the parsed text for the tags).
  Q_INVOKABLE void setName(const QString& text);
  Q_INVOKABLE void setTagsText(const QString& text);
  // Opens the folder panel unless it is open already; a chosen folder replaces the selection, a cancelled panel
  // keeps it, a failing one is tracked and shown in the snack bar.
  Q_INVOKABLE void pickWorkspace();
  QCoro::Task<void> pickWorkspaceTask();
  // Completes with the draft when canSubmit holds; otherwise nothing happens.
  Q_INVOKABLE void submit();
  // The close button and "取消": completes with nothing.
  Q_INVOKABLE void dismiss();

  // The form's answer; settled once.
  QCoro::Task<std::optional<CaseDraft>> result();

 signals:
  void nameChanged();
  void tagsTextChanged();
  void folderChanged();
  void stateChanged();
  // The form completed: the view closes.
  void closed();

 private:
  void finish(std::optional<CaseDraft> draft);

  Services services_;
  bool editMode_ = false;
  QString name_;
  QString tagsText_;
  // The edited case's values as stored, each while the user has not edited its field.
  std::optional<QString> storedName_;
  std::optional<QStringList> storedTags_;
  std::optional<QString> storedFolder_;
  QString folder_;
  bool picking_ = false;
  bool submitting_ = false;
  bool open_ = true;
  bool going_ = false;
  Completion<std::optional<CaseDraft>> done_;
};

}  // namespace dorvane
