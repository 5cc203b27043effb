/*
 * Turns the latest progress report into the texts, bar value and retry state that QML reads. Both
 * setters drop an unchanged value and otherwise emit the one shared change signal, so the bound
 * properties are re-read together.
 */
#include "shell/runtime/runtime_bootstrap_controller.h"

#include <algorithm>
#include <cmath>

namespace dorvane {

void RuntimeBootstrapController::setProgress(const RuntimeBootstrapProgress& progress) {
  if (progress == progress_) return;
  progress_ = progress;
  emit changed();
}

void RuntimeBootstrapController::setRetryAllowed(bool allowed) {
  if (allowed == retryAllowed_) return;
  retryAllowed_ = allowed;
  emit changed();
}

QString RuntimeBootstrapController::title() const { return QStringLiteral("环境准备中"); }

QString RuntimeBootstrapController::message() const {
  if (!failed()) return QStringLiteral("正在准备运行环境，请稍候，完成后自动进入主界面。");
  // An error that is set but empty falls through to the general text.
  if (progress_.error && !progress_.error->isEmpty()) return *progress_.error;
  return QStringLiteral("运行环境准备失败，请重试。");
}

double RuntimeBootstrapController::fraction() const {
  const double overall = (progress_.pythonProgress + progress_.nodeProgress) / 2.0;
  // Must precede the clamp, which would hand NaN back.
  if (std::isnan(overall)) return 0.0;
  return std::clamp(overall, 0.0, 1.0);
}

QString RuntimeBootstrapController::caption() const {
  return failed() ? QStringLiteral("初始化失败") : QStringLiteral("准备运行环境...");
}

void RuntimeBootstrapController::retry() {
  if (retryOffered()) emit retryRequested();
}

}  // namespace dorvane
