#include "account/web/embedded_web_view_registry.h"

namespace dorvane {
namespace {

template <typename Call>
void askEach(const QList<PausableWebView*>& registered, Call call) {
  // A view may unregister itself or another one while it is asked: walk a copy and skip the ones gone since.
  const QList<PausableWebView*> views = registered;
  for (PausableWebView* view : views) {
    if (!registered.contains(view)) continue;
    try {
      call(*view);
    } catch (...) {
      // A view that cannot pause or resume stays as it is; the caller never hears of it.
    }
  }
}

}  // namespace

EmbeddedWebViewRegistry& EmbeddedWebViewRegistry::instance() {
  static EmbeddedWebViewRegistry registry;
  return registry;
}

void EmbeddedWebViewRegistry::registerView(PausableWebView* view) {
  if (view != nullptr && !views_.contains(view)) views_.append(view);
}

void EmbeddedWebViewRegistry::unregisterView(PausableWebView* view) { views_.removeAll(view); }

void EmbeddedWebViewRegistry::pauseAll() { askEach(views_, [](PausableWebView& view) { view.pause(); }); }

void EmbeddedWebViewRegistry::resumeAll() { askEach(views_, [](PausableWebView& view) { view.resume(); }); }

}  // namespace dorvane
