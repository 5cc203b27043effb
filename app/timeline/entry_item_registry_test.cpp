#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "testing/qt_printers.h"
#include "timeline/entry_item_registry.h"

namespace dorvane {
namespace {

TEST(EntryItemRegistryTest, AnEntrysItemUntilItsDelegateGoes) {
  EntryItemRegistry registry;
  auto first = std::make_unique<QQuickItem>();
  QQuickItem second;
  registry.registerItem(QStringLiteral("r1"), first.get());
  EXPECT_EQ(registry.itemFor(QStringLiteral("r1")), first.get());
  // A new delegate for the same entry (created before the old one goes) takes over; the old one's leaving keeps it.
  registry.registerItem(QStringLiteral("r1"), &second);
  registry.unregisterItem(QStringLiteral("r1"), first.get());
  EXPECT_EQ(registry.itemFor(QStringLiteral("r1")), &second);
  registry.unregisterItem(QStringLiteral("r1"), &second);
  EXPECT_EQ(registry.itemFor(QStringLiteral("r1")), nullptr);
  // An item destroyed without unregistering is not handed out.
  registry.registerItem(QStringLiteral("r2"), first.get());
  first.reset();
  EXPECT_EQ(registry.itemFor(QStringLiteral("r2")), nullptr);
}

TEST(EntryItemRegistryTest, TextItemsTopToBottom) {
  EntryItemRegistry registry;
  QQuickItem root;
  QQuickItem lower(&root);
  QQuickItem upper(&root);
  lower.setY(40);
  upper.setY(10);
  registry.registerTextItem(QStringLiteral("u1"), &lower);
  registry.registerTextItem(QStringLiteral("u1"), &upper);
  registry.registerTextItem(QStringLiteral("u1"), &upper);
  EXPECT_EQ(registry.textItemsFor(QStringLiteral("u1")), (QList<QQuickItem*>{&upper, &lower}));
  registry.unregisterTextItem(QStringLiteral("u1"), &upper);
  EXPECT_EQ(registry.textItemsFor(QStringLiteral("u1")), QList<QQuickItem*>{&lower});
  EXPECT_TRUE(registry.textItemsFor(QStringLiteral("other")).isEmpty());
}

}  // namespace
}  // namespace dorvane
