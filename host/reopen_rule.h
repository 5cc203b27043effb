#pragma once

// What a second launch of the program does to the running one, by the state of its main window.
namespace dorvane {

enum class ReopenAction {
  restoreAndShow,  // minimised: restore it, then "requestShowWindow"
  show,            // hidden: "requestShowWindow"
  becomeActive,    // shown: the debounced "onAppBecomeActive"
};

constexpr ReopenAction reopenAction(bool visible, bool minimized) {
  if (minimized) return ReopenAction::restoreAndShow;
  if (!visible) return ReopenAction::show;
  return ReopenAction::becomeActive;
}

}  // namespace dorvane
