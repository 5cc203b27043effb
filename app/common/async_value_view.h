#pragma once

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "common/async_value.h"

namespace dorvane {

// What QML sees of an AsyncValue: a controller exposes `Q_PROPERTY(dorvane::AsyncValueView foo …)` made
// with AsyncValueView::of, and QML reads foo.loading, foo.value, foo.error.
class AsyncValueView {
  Q_GADGET
  QML_VALUE_TYPE(asyncValue)
  Q_PROPERTY(bool loading MEMBER loading CONSTANT)
  Q_PROPERTY(bool hasValue MEMBER hasValue CONSTANT)
  Q_PROPERTY(QVariant value MEMBER value CONSTANT)
  Q_PROPERTY(bool hasError MEMBER hasError CONSTANT)
  Q_PROPERTY(QString error MEMBER error CONSTANT)

 public:
  // T must convert with QVariant::fromValue.
  template <typename T>
  static AsyncValueView of(const AsyncValue<T>& state) {
    AsyncValueView view;
    view.loading = state.isLoading();
    view.hasValue = state.hasValue();
    if (state.hasValue()) view.value = QVariant::fromValue(state.value());
    view.hasError = state.hasError();
    view.error = state.error();
    return view;
  }

  bool operator==(const AsyncValueView&) const = default;

  bool loading = true;
  bool hasValue = false;
  QVariant value;
  bool hasError = false;
  QString error;
};

}  // namespace dorvane
