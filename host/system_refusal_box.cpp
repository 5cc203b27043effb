/*
 * Builds the critical message box for a SystemRefusal and, on request, runs it until it is
 * dismissed.
 */
#include "system_refusal_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "system_check.h"

namespace dorvane {

std::unique_ptr<QMessageBox> makeSystemRefusalBox(const SystemRefusal& refusal) {
  auto box = std::make_unique<QMessageBox>();
  box->setObjectName(QStringLiteral("systemRefusalBox"));
  box->setIcon(QMessageBox::Critical);
  box->setWindowTitle(QStringLiteral("Dorvane"));
  box->setText(refusal.title);
  box->setInformativeText(refusal.details);
  QPushButton* quit = box->addButton(QStringLiteral("退出"), QMessageBox::AcceptRole);
  quit->setObjectName(QStringLiteral("quitButton"));
  box->setDefaultButton(quit);
  // With the one button as default and escape button, Enter and Escape end the box just as a click
  // does.
  box->setEscapeButton(quit);
  return box;
}

int showSystemRefusal(const SystemRefusal& refusal) {
  // The temporary unique_ptr lives to the end of this statement, so the box exists throughout
  // exec() and is destroyed before the return.
  makeSystemRefusalBox(refusal)->exec();
  return 1;
}

}  // namespace dorvane
