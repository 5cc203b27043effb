#pragma once

// The sidebar's footer: the logged-in user with the menu (points and the daily sign-in, member centre, contact,
// user agreement, feedback, update check, logout), or the login button when the stored login is incomplete.
// Values come from the preferences the account services write; the menu refreshes them from the backend each
// time it opens. Work still waiting when the screen goes stops without touching it.
#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace dorvane {

class BackendCalls;
class Clock;
class EventTracker;
class MessageBarService;
class Preferences;
class UrlOpener;

class UserMenuController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the main screen")
  Q_PROPERTY(QString userName READ userName NOTIFY valuesChanged)
  Q_PROPERTY(int userPoints READ userPoints NOTIFY valuesChanged)
  Q_PROPERTY(bool member READ member NOTIFY valuesChanged)
  Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY valuesChanged)
  Q_PROPERTY(bool signedToday READ signedToday NOTIFY valuesChanged)
  Q_PROPERTY(bool signInRunning READ signInRunning NOTIFY valuesChanged)
  Q_PROPERTY(bool logoutRunning READ logoutRunning NOTIFY valuesChanged)
  // The points to float above the balance after a sign-in; 0 when none.
  Q_PROPERTY(int pointsBonus READ pointsBonus NOTIFY valuesChanged)
  Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY menuOpenChanged)
  // "当前版本：v…", or empty when the version is unknown.
  Q_PROPERTY(QString versionText READ versionText CONSTANT)

 public:
  using Json = nlohmann::ordered_json;

  struct Services {
    BackendCalls& backend;
    Preferences& preferences;
    EventTracker& tracker;
    MessageBarService& messageBar;
    UrlOpener& urlOpener;
    Clock& clock;
    // The application root's logout completion (clears the login and shows the login screen).
    std::function<QCoro::Task<void>()> onLogout;
  };

  UserMenuController(Services services, QString runningVersion, QObject* parent = nullptr);
  ~UserMenuController() override;

  QString userName() const { return userName_; }
  int userPoints() const { return userPoints_; }
  bool member() const { return member_; }
  bool loggedIn() const { return loggedIn_; }
  bool signedToday() const { return signedToday_; }
  bool signInRunning() const { return signInRunning_; }
  bool logoutRunning() const { return logoutRunning_; }
  int pointsBonus() const { return pointsBonus_; }
  bool menuOpen() const { return menuOpen_; }
  QString versionText() const;

  // A boolean is itself; a number is true unless 0; a text is true when, trimmed and in lower case, it is "true"
  // or "1"; anything else is false.
  static bool parseBool(const Json& value);

  // Reads the footer's values from the preferences.
  Q_INVOKABLE void loadUserInfo();
  QCoro::Task<void> refreshSignState();
  QCoro::Task<void> refreshUserInfo();
  QCoro::Task<void> signIn();
  QCoro::Task<void> logout();
  QCoro::Task<void> openUserAgreement();

  // The anchor's tap: opens a closed menu, closes an open one.
  Q_INVOKABLE void toggleMenu();
  Q_INVOKABLE void openMenu();
  Q_INVOKABLE void closeMenu();
  Q_INVOKABLE void requestSignIn() { signIn(); }
  Q_INVOKABLE void requestLogout();
  Q_INVOKABLE void requestUserAgreement() { openUserAgreement(); }
  Q_INVOKABLE void openMemberCenter();
  Q_INVOKABLE void openContact();
  Q_INVOKABLE void openFeedback();
  Q_INVOKABLE void checkForUpdates();
  // The login button: back to the login screen.
  Q_INVOKABLE void login();
  // The "+n" label finished floating.
  Q_INVOKABLE void bonusShown();

 signals:
  void valuesChanged();
  void menuOpenChanged();
  // What the screen opens over the window.
  void memberCenterRequested();
  void contactRequested();
  void feedbackRequested();
  void checkForUpdatesRequested();

 private:
  void update(const std::function<void()>& change);
  QCoro::Task<void> runLogout();

  Services services_;
  QString runningVersion_;
  QString userName_;
  int userPoints_ = 0;
  bool member_ = false;
  bool loggedIn_ = true;
  bool signedToday_ = false;
  bool signInRunning_ = false;
  bool logoutRunning_ = false;
  int pointsBonus_ = 0;
  bool menuOpen_ = false;
};

}  // namespace dorvane
