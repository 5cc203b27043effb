#pragma once

// Starts what typesets formulas (MathTypesetter::prepare) once the window has shown its first frame: the web engine
// behind it takes a good part of a second of the GUI thread to start, and Qt starts it only on that thread, in one
// call. Started then, before any reply or reopened conversation asks for a formula, it is not paid in the middle of
// one.
#include <functional>

#include <QObject>

class QQuickWindow;

namespace dorvane {

class MathEngineStart : public QObject {
  Q_OBJECT

 public:
  MathEngineStart(QQuickWindow& window, std::function<void()> start, QObject* parent = nullptr);
};

}  // namespace dorvane
