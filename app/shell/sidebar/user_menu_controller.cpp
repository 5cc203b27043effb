/*
 * Keeps the values the footer and its menu show, and carries out the menu's actions against the
 * backend. Opening the menu starts two independent refreshes: one stores the fetched user and
 * re-reads the preferences, the other asks whether today is already signed. Value changes pass
 * through update(), which ends in the shared valuesChanged signal, while the menu's open state has
 * a signal of its own. Backend work runs in coroutines that may outlive the controller, so they
 * hold a QPointer and check it after a wait before touching members.
 */
#include "shell/sidebar/user_menu_controller.h"

#include <cmath>

#include <QUrl>

#include "backend/backend_calls.h"
#include "backend/event_tracker.h"
#include "backend/log_printer.h"
#include "backend/preferences.h"
#include "common/clock.h"
#include "common/clock_delay.h"
#include "common/message_bar_service.h"
#include "common/url_opener.h"

namespace dorvane {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const QString kDefaultName = u"用户"_s;
const QString kSignInFailed = u"签到失败，请稍后重试"_s;

// Gives the object under the key, or a shared empty one when it is missing or of another type, so
// callers can search the result without checks. The result may point into the argument, which has
// to outlive it.
const Json& objectMember(const Json& object, const char* key) {
  static const Json kEmpty = Json::object();
  if (!object.is_object()) return kEmpty;
  const auto found = object.find(key);
  return found != object.end() && found->is_object() ? *found : kEmpty;
}

// A member as text ("" when missing): a text as it is, anything else as compact JSON.
QString textForm(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  // Without the null check, dump() below would turn a null into the text "null".
  if (found == object.end() || found->is_null()) return {};
  if (found->is_string()) return QString::fromStdString(found->get<std::string>());
  return QString::fromStdString(found->dump());
}

// The body is {"data":{}}: the JSON library reads the inner pair of a text and a value as a key
// and its member.
Json emptyMenuData() { return Json{{"data", Json::object()}}; }

// A sign-in's message replaces the one on show; without a text it says the sign-in failed.
void showSignInMessage(MessageBarService& messageBar, const QString& text) {
  messageBar.hideCurrent();
  messageBar.show(text.isEmpty() ? kSignInFailed : text);
}

}  // namespace

// Apart from onLogout the services are references, so they must outlive the controller. Trimming
// makes a blank version count as unknown in versionText().
UserMenuController::UserMenuController(Services services, QString runningVersion, QObject* parent)
    : QObject(parent), services_(std::move(services)), runningVersion_(runningVersion.trimmed()), userName_(kDefaultName) {}

UserMenuController::~UserMenuController() = default;

QString UserMenuController::versionText() const {
  return runningVersion_.isEmpty() ? QString() : u"当前版本：v"_s + runningVersion_;
}

bool UserMenuController::parseBool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
    return text == u"true" || text == u"1";
  }
  return false;
}

// Runs the change at once, so callers may capture locals by reference, then signals once however
// many members it set. The signal goes out even when the values end up the same.
void UserMenuController::update(const std::function<void()>& change) {
  change();
  emit valuesChanged();
}

// Reads the login flag, membership and fallback points from their own preferences, then lets the
// stored user_info JSON override name and points. With 40 stored, a userPoints of 12.7 gives 12,
// while the text "9" is not a number and leaves 40.
void UserMenuController::loadUserInfo() {
  const Preferences& preferences = services_.preferences;
  const QString userInfo = preferences.getString(u"user_info"_s).value_or(QString());
  const bool member = preferences.getBool(u"user_member"_s).value_or(false);
  const qint64 storedPoints = preferences.getInt(u"user_points"_s).value_or(0);
  const QString token = preferences.getString(u"token"_s).value_or(QString());
  const bool isLoggedIn = preferences.getBool(u"is_logged_in"_s).value_or(false);
  QString name = kDefaultName;
  qint64 points = storedPoints;
  if (!userInfo.isEmpty()) {
    try {
      const Json decoded = Json::parse(userInfo.toStdString());
      // Thrown to reach the catch below, so valid JSON of the wrong shape, such as [1,2], falls
      // back just like unreadable text.
      if (!decoded.is_object()) throw std::runtime_error("user_info is not an object");
      const Json& data = objectMember(decoded, "data");
      // A null name counts as missing.
      const auto named = data.find("userName");
      if (named != data.end() && !named->is_null()) name = textForm(data, "userName");
      const auto found = data.find("userPoints");
      if (found != data.end() && found->is_number()) points = static_cast<qint64>(std::trunc(found->get<double>()));
    } catch (...) {
      name = kDefaultName;
      points = storedPoints;
    }
  }
  update([&] {
    userName_ = name;
    userPoints_ = static_cast<int>(points);
    member_ = member;
    // user_info has to be present but need not parse: a damaged text still shows a logged-in user,
    // under the default name.
    loggedIn_ = isLoggedIn && !token.isEmpty() && !userInfo.isEmpty();
  });
}

// The reply is stored first and then read back by loadUserInfo(), so the storing has to finish
// before the load. Because failures end here, signIn() can await this without a failed refresh
// turning its success into a failure.
QCoro::Task<void> UserMenuController::refreshUserInfo() {
  QPointer<UserMenuController> self(this);
  // Taken before the first wait, because services_ goes with the controller and may be gone when
  // the coroutine resumes.
  BackendCalls& backend = services_.backend;
  try {
    auto fetch = backend.getUserInfo();
    const Json envelope = co_await std::move(fetch);
    auto store = backend.persistUserInfoResponse(envelope);
    co_await std::move(store);
    if (self) self->loadUserInfo();
  } catch (...) {
    // The footer keeps its values.
  }
}

QCoro::Task<void> UserMenuController::refreshSignState() {
  QPointer<UserMenuController> self(this);
  BackendCalls& backend = services_.backend;
  try {
    auto fetch = backend.post(u"/pointsTask/today/signInfo"_s, emptyMenuData(), false);
    const Json envelope = co_await std::move(fetch);
    const Json& data = objectMember(envelope, "data");
    const auto found = data.find("isSign");
    // A reply without isSign counts as not signed, whereas a failed request leaves the last known
    // state.
    const bool signedToday = found != data.end() && parseBool(*found);
    if (self) self->update([&] { self->signedToday_ = signedToday; });
  } catch (...) {
    // The footer keeps its values.
  }
}

QCoro::Task<void> UserMenuController::signIn() {
  // The running flag is set before the first wait, so a second tap returns here while the first is
  // under way.
  if (signInRunning_ || signedToday_) co_return;
  update([this] { signInRunning_ = true; });
  QPointer<UserMenuController> self(this);
  // This copy lives in the coroutine frame, so the tracking at the end works even after the
  // controller is gone.
  const Services services = services_;
  const QDateTime started = services.clock.now();
  bool success = false;
  qint64 earned = 0;
  QString failReason;
  std::exception_ptr cause;
  try {
    auto call = services.backend.post(u"/vellomir/digitalUser/signIn"_s, emptyMenuData(), false);
    const Json reply = co_await std::move(call);
    const auto successMember = reply.is_object() ? reply.find("success") : reply.end();
    // A refusal takes an explicit boolean false; a reply with no success member counts as a
    // success.
    const bool refused = reply.is_object() && successMember != reply.end() && successMember->is_boolean() &&
                         !successMember->get<bool>();
    const QString status = textForm(reply, "status").trimmed();
    const QString message = textForm(reply, "msg").trimmed();
    if (!refused) {
      success = true;
      const Json& data = objectMember(reply, "data");
      const auto added = data.find("addPointeNum");
      // Fractions are cut off, so 2.9 becomes 2; a missing or non-numeric member gives 0.
      const qint64 n = added != data.end() && added->is_number()
                           ? static_cast<qint64>(std::trunc(added->get<double>())) : 0;
      earned = n >= 1 ? n : 0;
      if (self) {
        self->update([&] {
          self->signedToday_ = true;
          self->pointsBonus_ = n >= 1 ? static_cast<int>(n) : 0;
          // Added ahead of the refresh: with 20 points and a reply of 5 the footer reads 25 until
          // the stored values are loaded again.
          self->userPoints_ += static_cast<int>(n);
        });
        // signInRunning_ stays true during this wait, which also counts towards the tracked
        // duration.
        auto refresh = self->refreshUserInfo();
        co_await std::move(refresh);
      }
    } else {
      // Having signed in already is a refusal that still marks today as signed. textForm() lets a
      // numeric 50005 and the text "50005" compare alike.
      if ((status == u"50005" || message.contains(u"已经签到")) && self) self->update([&] { self->signedToday_ = true; });
      failReason = message.isEmpty() ? u"签到失败"_s : message;
      // Gives the exception report at the end a cause on this path too, where nothing was thrown.
      cause = services.backend.businessFailure(failReason);
      if (self) showSignInMessage(services.messageBar, message);
    }
  } catch (...) {
    cause = std::current_exception();
    // A thrown business failure is treated by its message, like a refused reply; other failures
    // show the fixed text and are tracked under a separate reason.
    if (services.backend.failureKind(cause) == BackendFailureKind::business) {
      const QString message = errorText(cause).trimmed();
      failReason = message.isEmpty() ? u"签到失败"_s : message;
      if (message.contains(u"已经签到") && self) self->update([&] { self->signedToday_ = true; });
      if (self) showSignInMessage(services.messageBar, message);
    } else {
      if (self) showSignInMessage(services.messageBar, kSignInFailed);
      failReason = u"网络异常"_s;
    }
  }
  Json properties{{"vellomir_is_success", success},
                  {"vellomir_duration_ms", started.msecsTo(services.clock.now())}};
  if (success) properties["vellomir_points_earned"] = earned;
  if (!failReason.isEmpty()) properties["vellomir_fail_reason"] = failReason.toStdString();
  services.tracker.track(u"vellomir_points_checkin"_s, std::move(properties));
  if (!success) services.tracker.trackSystemException(u"错误"_s, failReason, u"签到失败"_s, cause);
  if (self) self->update([&] { self->signInRunning_ = false; });
}

void UserMenuController::requestLogout() {
  // Checked before closeMenu(), so a repeated request leaves the menu alone.
  if (logoutRunning_) return;
  closeMenu();
  logout();
}

// The order matters: the event is flushed before the backend logout, and the local completion
// comes last. No step clears logoutRunning_, so a later call on this controller returns at once.
QCoro::Task<void> UserMenuController::logout() {
  if (logoutRunning_) co_return;
  update([this] { logoutRunning_ = true; });
  QPointer<UserMenuController> self(this);
  const Services services = services_;
  services.tracker.track(u"vellomir_auth_logout"_s);
  auto flush = services.tracker.flush();
  co_await std::move(flush);
  if (!self) co_return;
  // Needed even after requestLogout(): the menu may have been opened again during the flush, and
  // logout() can be called directly.
  closeMenu();
  auto pause = delayFor(services.clock, 60ms, this);
  co_await std::move(pause);
  if (!self) co_return;
  try {
    auto call = services.backend.post(u"/digitalUser/logOut"_s, Json::object(), true);
    co_await std::move(call);
  } catch (...) {
    // The local logout follows whatever the backend says.
  }
  // Calling an empty std::function would throw, so without a completion the logout ends here. The
  // frame's own copy is called, which stays alive even if the completion deletes the controller.
  if (!self || !services.onLogout) co_return;
  auto done = services.onLogout();
  co_await std::move(done);
}

QCoro::Task<void> UserMenuController::openUserAgreement() {
  services_.tracker.track(u"vellomir_agreement_view"_s);
  QPointer<UserMenuController> self(this);
  MessageBarService& messageBar = services_.messageBar;
  auto open = services_.urlOpener.openUrl(QUrl(services_.backend.userAgreementUrl()));
  const bool opened = co_await std::move(open);
  if (opened || !self) co_return;
  messageBar.hideCurrent();
  messageBar.show(u"无法打开用户协议"_s, 4s);
}

void UserMenuController::toggleMenu() {
  if (menuOpen_) closeMenu();
  else openMenu();
}

void UserMenuController::openMenu() {
  // Returning early for an open menu keeps one opening to one pair of refreshes. Their tasks are
  // not awaited, so the replies may arrive in either order.
  if (menuOpen_) return;
  menuOpen_ = true;
  emit menuOpenChanged();
  refreshUserInfo();
  refreshSignState();
}

void UserMenuController::closeMenu() {
  if (!menuOpen_) return;
  menuOpen_ = false;
  emit menuOpenChanged();
  // A bonus whose label has not finished floating would otherwise still be set at the next
  // opening.
  if (pointsBonus_ != 0) update([this] { pointsBonus_ = 0; });
}

void UserMenuController::openMemberCenter() {
  services_.tracker.track(u"vellomir_vip_entry_click"_s, Json{{"vellomir_entry_pos", "用户菜单"}});
  closeMenu();
  emit memberCenterRequested();
}

void UserMenuController::openContact() {
  services_.tracker.track(u"vellomir_contact_click"_s);
  closeMenu();
  emit contactRequested();
}

void UserMenuController::openFeedback() {
  closeMenu();
  emit feedbackRequested();
}

// Unlike the entries above, this leaves the menu's state alone and just passes the request on.
void UserMenuController::checkForUpdates() { emit checkForUpdatesRequested(); }

// Runs the local completion without the tracking event and backend call of logout().
void UserMenuController::login() {
  if (services_.onLogout) services_.onLogout();
}

void UserMenuController::bonusShown() {
  if (pointsBonus_ != 0) update([this] { pointsBonus_ = 0; });
}

}  // namespace dorvane
