/*
 * Builds the display records of the installed plugins from what is on disk. Each real subfolder is
 * read into a registration, whose manifest supplies the id, the name and the store item. The
 * skills found in the version directory are then joined to the manifest's skills by key. Icon
 * references are resolved last, the plugin's own before those of its skills, because a skill left
 * without an icon takes the plugin's resolved one. Nothing is kept between calls, so each listing
 * reads the disk again.
 */
#include "skills/plugins/installed_plugin_reader.h"

#include <algorithm>
#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "common/bounded_file_read.h"
#include "skills/library/library_size_limits.h"
#include "skills/library/skill_front_matter.h"
#include "skills/library/skill_records.h"
#include "skills/library/yaml_scalars.h"
#include "skills/plugins/plugin_fs_path.h"
#include "skills/plugins/plugin_manifest.h"
#include "skills/plugins/plugin_registration_reader.h"

namespace dorvane {

namespace fs = std::filesystem;

namespace {


QString firstNonEmpty(std::initializer_list<QString> texts) {
  for (const QString& text : texts) {
    if (!text.isEmpty()) return text;
  }
  return {};
}

// Only the fallback "name" has its hyphens swapped: "contract-kit" as a name gives "contract_kit",
// while a "pluginId" of "store-drafts" is returned with its hyphen, as is a folder name used as
// the last resort.
QString readPluginId(const QVariantMap& manifest, const QString& folderName) {
  const QString name = manifestText(manifest, QStringLiteral("name"));
  return firstNonEmpty({manifestText(manifest, QStringLiteral("pluginId")),
                        QString(name).replace(QLatin1Char('-'), QLatin1Char('_')), folderName.trimmed()});
}

QString readPluginName(const QVariantMap& manifest, const QString& folderName) {
  const QVariant interface = manifest.value(QStringLiteral("interface"));
  // An "interface" that is not a map counts as having no display name, so the manifest's "name" is
  // tried next instead of the plugin being dropped.
  const QString displayName = interface.typeId() == QMetaType::QVariantMap
                                  ? manifestText(interface.toMap(), QStringLiteral("displayName"))
                                  : QString();
  return firstNonEmpty({displayName, manifestText(manifest, QStringLiteral("name")), folderName});
}

// The "name" of the text's YAML front matter; "" without one. (The library's reader falls back to the body's
// heading; a plugin skill without a name of its own is named by its folder instead.)
QString frontMatterName(const QString& text) {
  const std::optional<SkillFrontMatter> parts = splitSkillFrontMatter(text);
  if (!parts) return {};
  const std::optional<QHash<QString, YamlValue>> mapping = readYamlTopLevelMapping(parts->yaml);
  if (!mapping) return {};
  return mapping->value(QStringLiteral("name")).text.trimmed();
}

// Returns nullopt when the bounded read throws, and the caller then leaves out that one skill and
// goes on. Icon, content address, source and version are not set here; after the merge they can
// only come from a manifest entry.
std::optional<PluginSkillItem> readLocalSkill(const QString& skillMdPath) {
  QString text;
  try {
    text = QString::fromUtf8(readRegularFile(skillMdPath, kSkillMarkdownMaxBytes));
  } catch (const BoundedFileReadError&) {
    return std::nullopt;
  }
  PluginSkillItem skill;
  // The key is the name of the folder that holds SKILL.md, at whatever depth:
  // skills/group/pdf-to_text/SKILL.md gives "pdf-to_text". Folders of the same name in different
  // groups therefore share a key.
  skill.key = QFileInfo(QFileInfo(skillMdPath).path()).fileName();
  const QString name = frontMatterName(text);
  skill.name = normalizePluginSkillName(name.isEmpty() ? skill.key : name);
  skill.summary = parseSkillMdContent(text).description;
  skill.markdownBody = text;
  return skill;
}

}  // namespace

QList<PluginSkillItem> readLocalPluginSkills(const QString& versionDirectory) {
  QList<PluginSkillItem> skills;
  const QString root = versionDirectory + QStringLiteral("/skills");
  if (!QFileInfo(root).isDir()) return skills;
  // The iterator does not descend into linked folders; a linked SKILL.md is not a regular file here.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(toFsPath(root))) {
    if (entry.path().filename() != "SKILL.md") continue;
    std::error_code error;
    // The error_code overload does not throw when the status cannot be read; the type is then not
    // regular, so the entry is skipped.
    if (entry.symlink_status(error).type() != fs::file_type::regular) continue;
    if (std::optional<PluginSkillItem> skill = readLocalSkill(fromFsPath(entry.path()))) skills.append(*skill);
  }
  // Directory iteration has no defined order, so this sort is what makes the listing repeatable
  // for distinct names.
  std::stable_sort(skills.begin(), skills.end(),
                   [](const PluginSkillItem& a, const PluginSkillItem& b) { return a.name < b.name; });
  return skills;
}

// The first local skill with a given key uses up the manifest entry, so a second local skill with
// that key keeps its own texts. The result is not sorted again: a local skill holds the place its
// local name earned, even if the manifest renames it.
QList<PluginSkillItem> mergeLocalPluginSkills(const QList<PluginSkillItem>& manifestSkills,
                                              const QList<PluginSkillItem>& localSkills) {
  if (manifestSkills.isEmpty()) return localSkills;
  // By key, in first-seen order; a later duplicate replaces the entry in its place.
  QList<PluginSkillItem> indexed;
  for (const PluginSkillItem& skill : manifestSkills) {
    auto same = std::find_if(indexed.begin(), indexed.end(),
                             [&skill](const PluginSkillItem& other) { return other.key == skill.key; });
    if (same == indexed.end()) {
      indexed.append(skill);
    } else {
      *same = skill;
    }
  }
  QList<PluginSkillItem> merged;
  for (const PluginSkillItem& local : localSkills) {
    auto match = std::find_if(indexed.begin(), indexed.end(),
                              [&local](const PluginSkillItem& other) { return other.key == local.key; });
    if (match == indexed.end()) {
      merged.append(local);
      continue;
    }
    PluginSkillItem skill = local;
    // Name, summary and icon fall back to the local value when the manifest's is empty, whereas
    // contentUrl, source and version are taken from the manifest even when empty.
    skill.name = firstNonEmpty({match->name, local.name});
    skill.summary = firstNonEmpty({match->summary, local.summary});
    skill.iconUrl = firstNonEmpty({match->iconUrl, local.iconUrl});
    skill.contentUrl = match->contentUrl;
    skill.source = match->source;
    skill.version = match->version;
    merged.append(skill);
    // Erasing the match leaves in `indexed` just the entries no local skill claimed, which are
    // appended after the loop.
    indexed.erase(match);
  }
  merged.append(indexed);
  return merged;
}

QString resolveLocalPluginAssetPath(const QString& reference, const QString& versionDirectory) {
  const QString trimmed = reference.trimmed();
  if (trimmed.isEmpty()) return {};
  const QUrl url(trimmed);
  const QString scheme = url.scheme().toLower();
  QString path;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    return trimmed;
  } else if (scheme == QLatin1String("file")) {
    path = url.toLocalFile();
    if (path.isEmpty()) return {};
  } else if (!scheme.isEmpty()) {
    return {};
  } else {
    path = trimmed;
  }
  const QString base = QDir::cleanPath(QFileInfo(versionDirectory).absoluteFilePath());
  // An absolute path comes back from absoluteFilePath as it is, so absolute and file references
  // meet the same containment test as relative ones. With base /kit/1.0.0, "../outside.png" joins
  // to /kit/outside.png, whose relative path is "../outside.png", and the result is "".
  const QString joined = QDir::cleanPath(QDir(base).absoluteFilePath(path));
  const QString relative = QDir(base).relativeFilePath(joined);
  if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../"))) return {};
  return QFileInfo(joined).isFile() ? joined : QString();
}

QList<InstalledPluginInfo> readInstalledPlugins(const QString& pluginsFolder) {
  QList<InstalledPluginInfo> plugins;
  if (!QFileInfo(pluginsFolder).isDir()) return plugins;
  for (const fs::directory_entry& entry : fs::directory_iterator(toFsPath(pluginsFolder))) {
    std::error_code error;
    if (entry.symlink_status(error).type() != fs::file_type::directory) continue;
    const QString folder = fromFsPath(entry.path());
    std::optional<PluginRegistration> registration = readPluginRegistration(folder);
    if (!registration) continue;
    const QString folderName = registration->pluginId;
    // This refers into `registration`, so the registration may be moved into `info` only after the
    // last use of the manifest.
    const QVariantMap& manifest = registration->manifest;
    const QString directory = registration->installedPath;

    InstalledPluginInfo info;
    info.pluginId = readPluginId(manifest, folderName);
    info.pluginName = readPluginName(manifest, folderName);
    info.modifiedAt = QFileInfo(directory).lastModified();
    StorePluginItem item = StorePluginItem::fromLocalManifest(
        manifest, manifestText(manifest, QStringLiteral("description")), info.pluginId, info.pluginName,
        manifestText(manifest, QStringLiteral("version")));
    item.iconUrl = resolveLocalPluginAssetPath(item.iconUrl, directory);
    QList<PluginSkillItem> skills = mergeLocalPluginSkills(item.skills, readLocalPluginSkills(directory));
    for (PluginSkillItem& skill : skills) {
      skill.iconUrl = resolveLocalPluginAssetPath(skill.iconUrl, directory);
      // Also covers a skill whose icon was given but resolved to nothing, such as a missing file.
      if (skill.iconUrl.isEmpty()) skill.iconUrl = item.iconUrl;
    }
    item.skills = std::move(skills);
    info.item = std::move(item);
    info.registration = std::move(*registration);
    plugins.append(std::move(info));
  }
  std::stable_sort(plugins.begin(), plugins.end(), [](const InstalledPluginInfo& a, const InstalledPluginInfo& b) {
    return a.modifiedAt > b.modifiedAt;
  });
  return plugins;
}

}  // namespace dorvane
