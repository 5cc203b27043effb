#pragma once

// One expert persona of the expert list: what the chat's expert menu shows and what a send with it carries.
#include <QString>

namespace dorvane {

struct Expert {
  QString id;
  QString title;
  QString name;  // the id when the list gave no name
  QString roleFileUrl{};
  QString avatarUrl = QString();  // may be empty: the avatar shows the name's first character

  QString displayTitle() const { return title.trimmed().isEmpty() ? name : title.trimmed(); }
  bool hasTitle() const { return !title.trimmed().isEmpty(); }
  bool hasRoleFile() const { return !roleFileUrl.trimmed().isEmpty(); }
  bool operator==(const Expert&) const = default;
};

}  // namespace dorvane
