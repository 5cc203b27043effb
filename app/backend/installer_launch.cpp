#include "backend/installer_launch.h"

#include <memory>

#include <QProcess>

#include <qcoro/qcorosignal.h>

#include "backend/app_log.h"

namespace dorvane {

using namespace Qt::StringLiterals;

namespace {

class ProcessEnd : public QObject {
  Q_OBJECT

 signals:
  void ended();
};

}  // namespace

QCoro::Task<bool> launchInstallerFile(AppLog& log, QString path) {
  auto process = std::make_unique<QProcess>();
  process->setProgram(u"xdg-open"_s);
  process->setArguments({path});
  process->setProcessChannelMode(QProcess::MergedChannels);
  // The opener runs detached from our input; its own output is only read for the failure line.
  process->setStandardInputFile(QProcess::nullDevice());
  // One signal for both ends of a run: it exited, or it never started (finished is not emitted then).
  ProcessEnd end;
  QObject::connect(process.get(), &QProcess::finished, &end, &ProcessEnd::ended);
  QObject::connect(process.get(), &QProcess::errorOccurred, &end, [&end](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) emit end.ended();
  });
  process->start(QIODevice::ReadOnly);
  if (process->state() != QProcess::NotRunning) {
    auto ended = qCoro(&end, &ProcessEnd::ended);
    co_await std::move(ended);
  }
  if (process->error() == QProcess::FailedToStart) {
    log.error(u"启动安装程序失败: "_s + process->errorString());
    co_return false;
  }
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

#include "installer_launch.moc"
