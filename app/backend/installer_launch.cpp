#include "backend/installer_launch.h"

#include <memory>

#include <QProcess>

#include <qcoro/qcoroprocess.h>

#include "backend/app_log.h"

namespace dorvane {

using namespace Qt::StringLiterals;

QCoro::Task<bool> launchInstallerFile(AppLog& log, QString path) {
  auto process = std::make_unique<QProcess>();
  process->setProgram(u"xdg-open"_s);
  process->setArguments({path});
  process->setProcessChannelMode(QProcess::MergedChannels);
  // The opener runs detached from our input; its own output is only read for the failure line.
  process->setStandardInputFile(QProcess::nullDevice());
  const bool started = co_await qCoro(process.get()).start(QIODevice::ReadOnly, std::chrono::milliseconds(-1));
  if (!started) {
    log.error(u"启动安装程序失败: "_s + process->errorString());
    co_return false;
  }
  co_await qCoro(process.get()).waitForFinished(std::chrono::milliseconds(-1));
  if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
    const QString output = QString::fromLocal8Bit(process->readAll()).trimmed();
    log.error(u"启动安装程序失败: xdg-open 退出码 "_s + QString::number(process->exitCode()) +
              (output.isEmpty() ? QString() : u": "_s + output.left(500)));
    co_return false;
  }
  log.info(u"已启动安装程序: "_s + path);
  co_return true;
}

}  // namespace dorvane
