/*
 * Feeds chat entries to Qt views and turns each new list into row removals, insertions and change
 * signals instead of a reset. setEntries() hands the list to moveRowsTo(), which walks the old and
 * new lists side by side. Views may read the model during those signals, so while diffing_ is set
 * the rows are the finished part of the new list followed by the rest of the old one. A list that
 * arrives during the walk waits in next_.
 */
#include "conversation/chat_entries_model.h"

#include <algorithm>

#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include "cards/result_card_variant.h"

namespace dorvane {
namespace {

QVariant optionalValue(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }
QVariant optionalValue(const std::optional<qint64>& value) { return value ? QVariant(*value) : QVariant(); }

QVariantList partsList(const UserMessageEntry& entry) {
  QVariantList parts;
  QList<int> starts;
  // Fills starts, which is read below by the index of the display part. A negative start marks a
  // part without shown text.
  const QString shown = entry.shownText(&starts);
  const QList<UserMessagePart> display = entry.displayParts();
  for (int i = 0; i < display.size(); ++i) {
    const UserMessagePart& part = display[i];
    const bool isText = part.kind == UserMessagePart::Kind::text;
    parts.append(QVariantMap{{QStringLiteral("kind"), isText ? QStringLiteral("text") : QStringLiteral("attachment")},
                             {QStringLiteral("text"), part.text},
                             {QStringLiteral("textStart"), starts[i]},
                             {QStringLiteral("shownText"), starts[i] < 0 ? QString() : part.text.trimmed()},
                             {QStringLiteral("path"), part.attachment.path},
                             {QStringLiteral("attachmentKind"), toString(part.attachment.kind)}});
  }
  return parts;
}

QVariant contentOf(const ChatEntry& entry) {
  if (const auto* reply = entry.as<AssistantReplyEntry>()) return reply->content;
  if (const auto* thinking = entry.as<ThinkingEntry>()) return thinking->content;
  if (const auto* user = entry.as<UserMessageEntry>()) return user->text;
  if (const auto* notice = entry.as<SystemMessageEntry>()) return notice->text;
  return QVariant();
}

bool isStreaming(const ChatEntry& entry) {
  if (const auto* reply = entry.as<AssistantReplyEntry>()) return reply->isStreaming;
  if (const auto* thinking = entry.as<ThinkingEntry>()) return thinking->isStreaming;
  if (const auto* group = entry.as<ToolCallGroupEntry>()) return group->isStreaming;
  return false;
}

}  // namespace

ChatEntriesModel::ChatEntriesModel(QObject* parent) : QAbstractListModel(parent) {}

ChatEntryPtr ChatEntriesModel::entryAt(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  return rowEntry(row);
}

int ChatEntriesModel::rowCount(const QModelIndex& parent) const {
  // Rows of a flat list have no children, so a valid parent has none to count.
  if (parent.isValid()) return 0;
  // With 5 old rows, 2 of them passed and 3 new ones done, a view sees 3 + (5 - 2) = 6 rows.
  return diffing_ ? newDone_ + (previous_.size() - oldDone_) : entries_.size();
}

const ChatEntryPtr& ChatEntriesModel::rowEntry(int row) const {
  if (!diffing_) return entries_.at(row);
  // Rows past the new part continue in the old list: with newDone_ 3 and oldDone_ 2, row 3 is old
  // entry 2.
  return row < newDone_ ? entries_.at(row) : previous_.at(oldDone_ + row - newDone_);
}

QVariant ChatEntriesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const ChatEntry& entry = *rowEntry(index.row());
  switch (role) {
    case EntryIdRole: return entry.id;
    case KindRole: return toString(entry.kind());
    case TimestampRole: return entry.timestamp;
    case RoundIndexRole: return optionalValue(entry.roundIndex);
    case ConversationIdRole: return optionalValue(entry.conversationId);
    case ContentRole: return contentOf(entry);
    case IsStreamingRole: return isStreaming(entry);
    case ActivityRole:
      if (const auto* placeholder = entry.as<StreamingPlaceholderEntry>()) return toString(placeholder->activity);
      return QVariant();
    case SystemTypeRole:
      if (const auto* notice = entry.as<SystemMessageEntry>()) return toString(notice->type);
      return QVariant();
    case ToolNameRole:
      if (const auto* group = entry.as<ToolCallGroupEntry>()) return group->toolName;
      return QVariant();
    case CallsRole: {
      const auto* group = entry.as<ToolCallGroupEntry>();
      if (!group) return QVariant();
      QVariantList calls;
      for (const ToolCallItem& call : group->calls) calls.append(toVariantMap(call));
      return calls;
    }
    case CardRole:
      if (const auto* card = entry.as<ResultCardEntry>()) return resultCardToVariant(card->card);
      return QVariant();
    case PartsRole:
      if (const auto* user = entry.as<UserMessageEntry>()) return partsList(*user);
      return QVariant();
    case ShownTextRole:
      if (const auto* user = entry.as<UserMessageEntry>()) return user->shownText();
      return QVariant();
    // Hands out the entry pointer itself, not a map built from its fields.
    case EntryRole: return QVariant::fromValue(rowEntry(index.row()));
    default: return QVariant();
  }
}

// QML delegates bind to these names, so renaming one breaks its bindings without a C++ error.
QHash<int, QByteArray> ChatEntriesModel::roleNames() const {
  return {{EntryIdRole, "entryId"},       {KindRole, "kind"},
          {TimestampRole, "timestamp"},   {RoundIndexRole, "roundIndex"},
          {ConversationIdRole, "conversationId"}, {ContentRole, "content"},
          {IsStreamingRole, "isStreaming"}, {ActivityRole, "activity"},
          {SystemTypeRole, "systemType"}, {ToolNameRole, "toolName"},
          {CallsRole, "calls"},           {CardRole, "card"},
          {PartsRole, "parts"},           {EntryRole, "entryRef"},
          {ShownTextRole, "shownText"}};
}

void ChatEntriesModel::setEntries(ChatEntryList entries) {
  // A slot may call back in here while rows are being signalled, and a nested begin/end pair would
  // corrupt the views. The list is parked instead; a later one replaces it, so only the newest is
  // applied.
  if (diffing_) {
    next_ = std::move(entries);
    return;
  }
  // The loop after this call empties next_ before each pass, so a list parked during that pass is
  // picked up as well.
  moveRowsTo(std::move(entries));
  while (next_) moveRowsTo(*std::exchange(next_, std::nullopt));
}

void ChatEntriesModel::moveRowsTo(ChatEntryList entries) {
  if (entries.isSameAs(entries_)) return;
  // The old entries must outlive the walk, because rowEntry() still reads them for rows not yet
  // handled.
  previous_ = std::move(entries_);
  entries_ = std::move(entries);
  const ChatEntryList& before = previous_;
  const ChatEntryList& after = entries_;

  const int prefix = ChatEntryList::commonPrefixLength(before, after);
  int suffix = 0;
  // Keeps the suffix from overlapping the prefix. For old [A, A] and new [A] the prefix is 1 and
  // the limit 0; without it the single new A would be counted at both ends.
  const int suffixLimit = std::min(before.size(), after.size()) - prefix;
  while (suffix < suffixLimit && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix)) ++suffix;
  const int oldEnd = before.size() - suffix;
  const int newEnd = after.size() - suffix;

  // Ids of the two middles: an id on both sides is the same entry (changed or not); the others came or went.
  QSet<QString> oldIds;
  QSet<QString> newIds;
  // If either middle is empty, the walk only removes or only inserts and never consults the ids.
  if (oldEnd > prefix && newEnd > prefix) {
    for (int i = prefix; i < oldEnd; ++i) oldIds.insert(before.at(i)->id);
    for (int j = prefix; j < newEnd; ++j) newIds.insert(after.at(j)->id);
  }

  // Must be set before the first signal. With both cursors at the prefix, rowCount() still equals
  // the old size, which is what the views know.
  diffing_ = true;
  newDone_ = prefix;
  oldDone_ = prefix;
  std::vector<int> changed;
  // Example: old A B C, new A X C', where C' is C changed. A is the prefix; B is removed at row 1,
  // X is inserted at row 1, then C and C' share an id and row 2 is noted as changed.
  while (oldDone_ < oldEnd || newDone_ < newEnd) {
    if (newDone_ == newEnd) {
      removeNext(oldEnd - oldDone_);
    } else if (oldDone_ == oldEnd) {
      insertNext(newEnd - newDone_);
    } else if (before.at(oldDone_)->id == after.at(newDone_)->id) {
      // Later removals and insertions happen at or after newDone_, so the noted row number stays
      // right until it is signalled.
      if (before.at(oldDone_) != after.at(newDone_)) changed.push_back(newDone_);
      ++oldDone_;
      ++newDone_;
    } else if (!newIds.contains(before.at(oldDone_)->id)) {
      int count = 1;
      while (oldDone_ + count < oldEnd && !newIds.contains(before.at(oldDone_ + count)->id)) ++count;
      removeNext(count);
    } else if (!oldIds.contains(after.at(newDone_)->id)) {
      int count = 1;
      while (newDone_ + count < newEnd && !oldIds.contains(after.at(newDone_ + count)->id)) ++count;
      insertNext(count);
    } else {
      // The same id on both sides but out of order (never made by the chat): the old row goes, the new one
      // comes where it belongs.
      oldIds.remove(before.at(oldDone_)->id);
      removeNext(1);
    }
  }
  // Still inside the diffing state, so a slot that calls setEntries() from here is parked too.
  // Both cursors are at their ends, and the remaining old suffix equals the new one.
  emitChanged(changed);
  diffing_ = false;
  previous_ = ChatEntryList();
}

// The next old row is shown at newDone_, so removal starts there. The cursor moves between begin
// and end, so views see the old count before and the new count after. The count must be at least
// 1.
void ChatEntriesModel::removeNext(int count) {
  beginRemoveRows(QModelIndex(), newDone_, newDone_ + count - 1);
  oldDone_ += count;
  endRemoveRows();
}

void ChatEntriesModel::insertNext(int count) {
  beginInsertRows(QModelIndex(), newDone_, newDone_ + count - 1);
  // The entries are already in entries_; moving the cursor is what makes them visible as rows.
  newDone_ += count;
  endInsertRows();
}

// Joins neighbouring rows into one signal: 2, 3, 4, 7 gives 2 to 4 and 7 to 7. This relies on the
// ascending order in which the walk collects them. No roles are named, so views refresh them all.
void ChatEntriesModel::emitChanged(const std::vector<int>& rows) {
  size_t start = 0;
  while (start < rows.size()) {
    size_t end = start;
    while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1) ++end;
    emit dataChanged(index(rows[start]), index(rows[end]));
    start = end + 1;
  }
}

}  // namespace dorvane
