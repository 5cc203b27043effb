#pragma once

// What the skill detail dialog shows (SkillDetailDialog.qml), and how it fills what the caller left empty from
// the markdown's own front matter. The skill centre and the plugin store open it.
//
//   SkillDetailDialog { id: skillDialog }
//   skillDialog.show({key: "contract-review", name: "", description: "", markdown: text, source: "", version: ""})
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

struct SkillDetailDialogData {
  QString key;  // the title when there is no name
  QString name;
  QString description;
  QString markdown;
  QString source;
  QString version;

  // {key, name, description, markdown, source, version}; missing keys read as empty texts.
  QVariantMap toVariant() const;
  static SkillDetailDialogData fromVariant(const QVariantMap& map);
};

struct SkillDetailDialogContent {
  QString heading;  // the title followed by " Skill"
  QString description;
  QString source;
  QString version;
  QString body;  // the markdown body, or "暂无技能详情。"
};

// Each given text (trimmed) when not empty, else the one read from the markdown; the title falls back to the key.
SkillDetailDialogContent skillDetailDialogContent(const SkillDetailDialogData& data);

// For QML: SkillDetailContent.of(data) -> {heading, description, source, version, body}.
class SkillDetailContent : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE static QVariantMap of(const QVariantMap& data);
};

}  // namespace dorvane
