#pragma once

// The configuration bar's menus of one chat screen: which popup is open, what each popup lists, and what each
// row does. The chips and popups in QML only draw these values and call these operations; where a popup opens
// is ChatPopupPlacement's. A popup opens only from an enabled chip (no run busy; the working folder only for a
// draft); opening one closes another, and closing forgets the hovered model and the folder query.
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include "chat/composer/chat_model_option.h"

namespace dorvane {

class CaseHolders;
class ChatFilePicker;
class ChatHolders;
class ChatSendConfiguration;
class ExpertHolders;
class MessageBarService;
class NavigationState;

class ChatConfigBar : public QObject {
  Q_OBJECT
  Q_PROPERTY(int openPopup READ openPopup NOTIFY popupChanged)
  Q_PROPERTY(QVariantList expertRows READ expertRows NOTIFY popupChanged)
  Q_PROPERTY(QString selectedExpertId READ selectedExpertId NOTIFY popupChanged)
  Q_PROPERTY(double expertDesiredHeight READ expertDesiredHeight NOTIFY popupChanged)
  Q_PROPERTY(QString folderQuery READ folderQuery WRITE setFolderQuery NOTIFY popupChanged)
  Q_PROPERTY(QVariantList caseRows READ caseRows NOTIFY popupChanged)
  Q_PROPERTY(QString selectedCaseId READ selectedCaseId NOTIFY popupChanged)
  Q_PROPERTY(bool defaultFolderSelected READ defaultFolderSelected NOTIFY popupChanged)
  Q_PROPERTY(double folderDesiredHeight READ folderDesiredHeight NOTIFY popupChanged)
  Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY popupChanged)
  Q_PROPERTY(int hoveredModelIndex READ hoveredModelIndex NOTIFY popupChanged)
  Q_PROPERTY(QVariant flyout READ flyout NOTIFY popupChanged)
  Q_PROPERTY(double flyoutHeight READ flyoutHeight NOTIFY popupChanged)

 public:
  enum Popup { None, ExpertPopup, FolderPopup, ModelPopup };
  Q_ENUM(Popup)

  struct Ports {
    ExpertHolders* experts = nullptr;
    CaseHolders* cases = nullptr;
    ChatHolders* chat = nullptr;
    NavigationState* navigation = nullptr;
    ChatFilePicker* picker = nullptr;
    MessageBarService* messages = nullptr;
    std::function<bool()> busy = nullptr;
    std::function<bool()> isDraft = nullptr;
    std::function<bool()> isShown = nullptr;
    std::function<bool(QString)> folderExists = nullptr;  // null: a real directory check
  };

  ChatConfigBar(ChatSendConfiguration& config, Ports ports, QObject* parent = nullptr);

  int openPopup() const { return open_; }
  // Opens the popup when its chip may open it and it is closed, else closes it.
  Q_INVOKABLE void toggle(int popup);
  Q_INVOKABLE void close();

  // [{id, title, subtitle, name, avatarUrl}] of the recommended experts.
  QVariantList expertRows() const;
  QString selectedExpertId() const;
  double expertDesiredHeight() const;
  // `expertId` "": the general mode.
  Q_INVOKABLE void chooseExpert(const QString& expertId);
  Q_INVOKABLE void browseAllExperts();

  QString folderQuery() const { return query_; }
  void setFolderQuery(const QString& query);
  // [{id, name, runs: [{text, matched}]}] of the cases whose name holds the query.
  QVariantList caseRows() const;
  QString selectedCaseId() const;
  bool defaultFolderSelected() const;
  double folderDesiredHeight() const;
  Q_INVOKABLE void chooseCase(const QString& caseId);
  Q_INVOKABLE void chooseDefaultFolder();
  Q_INVOKABLE void pickLocalFolder();
  QCoro::Task<void> pickLocal();

  // [{id, label, selected}]
  QVariantList modelRows() const;
  int hoveredModelIndex() const;
  // null, or {label, on, levels: [{level, selected}]} for the hovered model that can think.
  QVariant flyout() const;
  // -1 without a flyout.
  double flyoutHeight() const;
  Q_INVOKABLE void hoverModel(int index);
  Q_INVOKABLE void chooseModel(const QString& modelId);
  // Keeps the popup open; the flyout follows once the level is stored.
  Q_INVOKABLE void switchThinking(bool on);
  Q_INVOKABLE void chooseThinkingLevel(const QString& level);

 signals:
  void popupChanged();

 private:
  bool mayOpen(int popup) const;
  std::optional<ChatModelOption> hoveredOption() const;
  void clearCaseSelection();
  QCoro::Task<void> selectLevel(QString modelId, QString level);

  ChatSendConfiguration& config_;
  Ports ports_;
  int open_ = None;
  QString query_;
  QString hoveredModelId_;
};

}  // namespace dorvane
