#pragma once

// The live embedded web views of the process, so that the shell can pause them together while the window is
// hidden or minimised or the computer sleeps, and resume them afterwards. Main thread only.
#include <QList>

namespace dorvane {

// What the registry asks of one web view. Either call may fail (throw); the registry swallows it.
class PausableWebView {
 public:
  virtual ~PausableWebView() = default;
  virtual void pause() = 0;
  virtual void resume() = 0;
};

class EmbeddedWebViewRegistry {
 public:
  // The process-wide registry the web pages register with.
  static EmbeddedWebViewRegistry& instance();

  // A view registers when it is created and unregisters before it goes; registering twice keeps one entry.
  void registerView(PausableWebView* view);
  void unregisterView(PausableWebView* view);

  // Ask every registered view, one after the other, in registration order; a failing view does not keep the
  // others from their turn.
  void pauseAll();
  void resumeAll();

  int size() const { return static_cast<int>(views_.size()); }

 private:
  QList<PausableWebView*> views_;
};

}  // namespace dorvane
