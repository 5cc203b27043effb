#include "common/first_emission.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <memory>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// Waits for `count` names in turn, a new awaiter for each, as a loop over a state signal does.
QCoro::Task<void> collectNames(QObject* sender, int count, QStringList* seen) {
  for (int i = 0; i < count; ++i) {
    FirstEmission<QString> changed(sender, &QObject::objectNameChanged);
    const std::optional<QString> name = co_await changed;
    seen->append(name.value_or(QStringLiteral("<gone>")));
  }
}

QCoro::Task<void> waitForDestroyed(QObject* sender, std::optional<bool>* came) {
  FirstEmission<void> changed(sender, &QObject::objectNameChanged);
  *came = co_await changed;
}

void runPostedEvents() {
  for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
}

TEST(FirstEmissionTest, ASecondEmissionInTheSameTurnReachesNoFinishedWait) {
  QObject sender;
  QStringList seen;
  QCoro::Task<void> task = collectNames(&sender, 2, &seen);
  // Both emissions are queued before the loop resumes: the first one ends the first wait, the second one arrives
  // when that wait is over (with QCoro's signal awaiter it ran on the freed awaiter).
  sender.setObjectName(QStringLiteral("a"));
  sender.setObjectName(QStringLiteral("b"));
  runPostedEvents();
  EXPECT_EQ(seen, QStringList{QStringLiteral("a")});

  sender.setObjectName(QStringLiteral("c"));
  runPostedEvents();
  EXPECT_EQ(seen, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
  EXPECT_TRUE(task.isReady());
}

TEST(FirstEmissionTest, ASenderDestroyedBeforeItEmittedEndsTheWaitWithNothing) {
  auto sender = std::make_unique<QObject>();
  QStringList seen;
  QCoro::Task<void> task = collectNames(sender.get(), 1, &seen);
  sender.reset();
  EXPECT_TRUE(seen.isEmpty());  // not resumed inside the sender's destructor
  runPostedEvents();
  EXPECT_EQ(seen, QStringList{QStringLiteral("<gone>")});
  EXPECT_TRUE(task.isReady());

  auto other = std::make_unique<QObject>();
  std::optional<bool> came;
  QCoro::Task<void> voidTask = waitForDestroyed(other.get(), &came);
  other.reset();
  runPostedEvents();
  EXPECT_EQ(came, std::optional<bool>(false));
}

TEST(FirstEmissionTest, AnEmissionBeforeTheDestructionWins) {
  auto sender = std::make_unique<QObject>();
  std::optional<bool> came;
  QCoro::Task<void> task = waitForDestroyed(sender.get(), &came);
  sender->setObjectName(QStringLiteral("x"));
  sender.reset();
  runPostedEvents();
  EXPECT_EQ(came, std::optional<bool>(true));
}

}  // namespace
}  // namespace dorvane
