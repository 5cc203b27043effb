/*
 * Checks the transitions of AsyncValue, then what QML reads of one through AsyncValueView. Each
 * transition returns a new state, so the tests chain them and can still inspect the states in
 * between. The QML test needs a QObject declared in this source file, which is why the generated
 * moc file is included at the end.
 */
#include "common/async_value.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include "common/async_value_view.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

TEST(AsyncValueTest, StartsLoadingWithNothing) {
  const AsyncValue<int> state;
  EXPECT_TRUE(state.isLoading());
  EXPECT_FALSE(state.hasValue());
  EXPECT_FALSE(state.hasError());
  // With no value loaded, valueOr hands back the fallback, here -1.
  EXPECT_EQ(state.valueOr(-1), -1);
  EXPECT_EQ(state.error(), QString());
}

TEST(AsyncValueTest, RefreshKeepsTheValueUntilTheNextOneArrives) {
  const auto first = AsyncValue<QString>().loaded(QStringLiteral("一"));
  const auto refreshing = first.refreshing();
  EXPECT_TRUE(refreshing.isLoading());
  // ASSERT rather than EXPECT: value() dereferences the optional, so going on without a value
  // would be undefined behaviour.
  ASSERT_TRUE(refreshing.hasValue());
  EXPECT_EQ(refreshing.value(), QStringLiteral("一"));

  const auto second = refreshing.loaded(QStringLiteral("二"));
  EXPECT_FALSE(second.isLoading());
  EXPECT_EQ(second.value(), QStringLiteral("二"));
}

TEST(AsyncValueTest, FailedLoadKeepsThePreviousValueAndTheNextSuccessClearsTheError) {
  // Goes through all three steps: 7 is loaded, a refresh starts, and the refresh fails. The
  // failure ends the loading and adds the error but leaves the 7 in place.
  const auto failed = AsyncValue<int>::ofValue(7).refreshing().failed(QStringLiteral("网络错误"));
  EXPECT_FALSE(failed.isLoading());
  EXPECT_TRUE(failed.hasError());
  EXPECT_EQ(failed.error(), QStringLiteral("网络错误"));
  ASSERT_TRUE(failed.hasValue());
  EXPECT_EQ(failed.value(), 7);

  // The error stays visible while the retry runs, and goes when it succeeds.
  const auto retrying = failed.refreshing();
  EXPECT_TRUE(retrying.isLoading());
  EXPECT_TRUE(retrying.hasError());
  const auto recovered = retrying.loaded(8);
  EXPECT_FALSE(recovered.hasError());
  EXPECT_EQ(recovered.value(), 8);
}

TEST(AsyncValueTest, ErrorWithoutValueAndEquality) {
  const auto failed = AsyncValue<int>::ofError(QStringLiteral("x"));
  EXPECT_FALSE(failed.isLoading());
  EXPECT_FALSE(failed.hasValue());
  // ofError is failed() applied to the default state, so a first load that fails compares equal
  // whichever way it is built.
  EXPECT_EQ(failed, AsyncValue<int>().failed(QStringLiteral("x")));
  EXPECT_NE(failed, AsyncValue<int>::ofError(QStringLiteral("y")));
  // Equality covers the loading flag too: both states hold 1 and differ only in the running
  // refresh.
  EXPECT_NE(AsyncValue<int>::ofValue(1), AsyncValue<int>::ofValue(1).refreshing());
}

// Plays the controller: it offers QML one AsyncValueView through a constant property.
class AsyncHolder : public QObject {
  Q_OBJECT
  Q_PROPERTY(dorvane::AsyncValueView names READ names CONSTANT)

 public:
  AsyncValueView names() const {
    // Gives a state with both a value and an error: refreshing() turns loading on, failed() turns
    // it off again and keeps the two names.
    return AsyncValueView::of(AsyncValue<QStringList>::ofValue({QStringLiteral("甲"), QStringLiteral("乙")})
                                  .refreshing()
                                  .failed(QStringLiteral("超时")));
  }
};

TEST(AsyncValueViewTest, QmlReadsTheStateOfAControllersValue) {
  QQmlEngine engine;
  AsyncHolder holder;
  engine.rootContext()->setContextProperty(QStringLiteral("holder"), &holder);
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQml
    QtObject {
      readonly property string summary: [holder.names.loading, holder.names.hasValue, holder.names.value.join("、"),
                                         holder.names.hasError, holder.names.error].join("|")
    }
  )",
                    QUrl());
  // create() gives ownership of the root object to the caller; as the last local it is destroyed
  // before the component and the engine.
  std::unique_ptr<QObject> object(component.create());
  ASSERT_TRUE(object) << component.errorString().toStdString();
  // The fields come in the order of the QML array: not loading, has a value, the two names joined,
  // has an error, the error text.
  EXPECT_EQ(object->property("summary").toString(), QStringLiteral("false|true|甲、乙|true|超时"));
}

}  // namespace
}  // namespace dorvane

#include "async_value_test.moc"
