/*
 * Turns one expert into the dialog's texts and runs the dialog's actions through the ports. An
 * update awaits the role file and reports its outcome as a message, while consult(), ask() and
 * close() all end in finish(), which closes the dialog once. `closed_` links the two paths: an
 * update that ends after closing stays silent.
 */
#include "account/experts/expert_detail_controller.h"

#include <exception>

#include <QPointer>

#include "common/message_bar_service.h"
#include "common/uncaught_errors.h"

namespace dorvane {
namespace {

constexpr std::chrono::milliseconds kDetailMessageDuration{4000};

}  // namespace

ExpertDetailController::ExpertDetailController(Expert expert, Ports ports, QObject* parent)
    : QObject(parent), expert_(std::move(expert)), ports_(std::move(ports)) {}

QVariantMap ExpertDetailController::avatar() const {
  return {{QStringLiteral("id"), expert_.id},
          {QStringLiteral("name"), expert_.name},
          {QStringLiteral("avatarUrl"), expert_.avatarUrl}};
}

QString ExpertDetailController::versionText() const {
  // Without a version the text is empty rather than a lone "v".
  return expert_.version.isEmpty() ? QString() : QStringLiteral("v") + expert_.version;
}

QString ExpertDetailController::usedCountText() const {
  return QString::number(expert_.usedCount) + QStringLiteral(" 次咨询");
}

QString ExpertDetailController::description() const { return expert_.description.trimmed(); }
QStringList ExpertDetailController::expertise() const { return expert_.expertise; }
QStringList ExpertDetailController::questions() const { return expert_.recommendQuestions; }

bool ExpertDetailController::hasUpdate() const { return ports_.hasUpdate && ports_.hasUpdate(expert_); }

QCoro::Task<void> ExpertDetailController::handleUpdate() {
  updating_ = true;
  emit stateChanged();
  QPointer<ExpertDetailController> self(this);
  const ServiceLifetime::Token services = ports_.services;
  MessageBarService* messages = &ports_.messages;
  bool ok = true;
  try {
    co_await ports_.refreshRoleMarkdown(expert_);
  } catch (...) {
    ok = false;
  }
  // `self` is tested first because `closed_` is a member and the controller may have been
  // destroyed during the await.
  if (!self || closed_ || services.going()) co_return;
  messages->hideCurrent();
  messages->show(ok ? QStringLiteral("已更新到最新版本") : QStringLiteral("更新失败，请稍后重试"), kDetailMessageDuration);
  updating_ = false;
  emit stateChanged();
}

void ExpertDetailController::update() {
  // `updating_` stays true until the running update has reported, so a second click meanwhile
  // starts nothing.
  if (updating_ || !ports_.refreshRoleMarkdown) return;
  startDetached(handleUpdate());
}

void ExpertDetailController::consult() {
  finish(ports_.consult);
}

void ExpertDetailController::ask(int index) {
  if (index < 0 || index >= expert_.recommendQuestions.size()) return;
  const QString question = expert_.recommendQuestions.at(index);
  // The port and the question are copied into the lambda, so the call needs nothing from the
  // controller once the dialog has closed.
  auto askQuestion = ports_.askQuestion;
  finish([askQuestion, question] {
    if (askQuestion) askQuestion(question);
  });
}

void ExpertDetailController::close() { finish(nullptr); }

void ExpertDetailController::finish(std::function<void()> then) {
  if (closed_) return;
  // Set before the signals go out: a close() called by a handler of closeRequested then returns at
  // the check above, and `closed` is not emitted twice.
  closed_ = true;
  emit closeRequested();
  emit closed();
  // `then` is this call's own copy and no member is read after the signals.
  if (then) then();
}

}  // namespace dorvane
