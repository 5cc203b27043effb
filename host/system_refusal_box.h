#pragma once

// The refusal of a system that is too old: a critical message box with one button "退出". Shown before anything
// else of the program is set up; the program then ends with status 1.
#include <memory>

class QMessageBox;

namespace dorvane {

struct SystemRefusal;

std::unique_ptr<QMessageBox> makeSystemRefusalBox(const SystemRefusal& refusal);

// Shows the box until the user dismisses it; returns the program's exit status (1).
int showSystemRefusal(const SystemRefusal& refusal);

}  // namespace dorvane
