#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QQuickItem;

namespace dorvane {

// The end-to-end report's view of the main screen's parts that the drivers follow (the chat screen's, the cases',
// the result cards', the account's): each scan walks the scene once and answers only the lines that changed
// since the previous scan, so a long reply that grows costs the report what it grew by, not its whole text again.
//   item <name>[.<n>] <x> <y> <w> <h>   where the (n+1)th shown part of that name is
//   text <name>[.<n>] <text>            its whole text, line breaks as "\n": the first time, or when it changed
//                                       other than at its end
//   text+ <name>[.<n>] <more>           its text grew: <more> follows the text reported last for that part
//   status <name>[.<n>] <status>        a history row's badge ("none", "streaming", "unread", "error"), the
//                                       title bar's replay ("replaying", "idle"), the replay button's
//                                       ("enabled", "disabled"), a text field's focus ("focused", "unfocused"),
//                                       where the timeline's list is scrolled ("fits", "top", "end", "middle")
//   selection <name>[.<n>] <text>       a text field's selected text
//   count <name> <n>                    how many parts of that name are shown
//   gone <name>[.<n>]                   the part is no longer shown (its text is forgotten: when it shows again,
//                                       its whole text is reported)
class E2ePartsScan {
 public:
  QStringList scan(QQuickItem* root);

 private:
  QHash<QString, QString> lines_;  // the last line of each part's position, status, selection and count, by key
  QHash<QString, QString> texts_;  // the last text of each part, as it was (not as a line), by the part's key
};

}  // namespace dorvane
