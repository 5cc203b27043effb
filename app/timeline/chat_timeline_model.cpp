#include "timeline/chat_timeline_model.h"

#include <QSet>

#include "common/clock.h"
#include "timeline/result_card_output.h"
#include "timeline/timeline_round_model.h"

namespace dorvane {

ChatTimelineModel::ChatTimelineModel(QObject* parent) : ChatTimelineModel(systemClock(), parent) {}

ChatTimelineModel::ChatTimelineModel(Clock& clock, QObject* parent) : QAbstractListModel(parent), clock_(clock) {}

ChatTimelineModel::~ChatTimelineModel() = default;

void ChatTimelineModel::setSource(QObject* source) {
  auto* model = qobject_cast<ChatEntriesModel*>(source);
  if (model == source_) return;
  for (const auto& connection : sourceConnections_) disconnect(connection);
  sourceConnections_.clear();
  source_ = model;
  if (model) {
    // The source holds its new list before its first row signal, so the first signal of a change brings the
    // whole change and the others find nothing new.
    const auto sync = [this] { syncFromSource(); };
    sourceConnections_ = {connect(model, &QAbstractItemModel::rowsInserted, this, sync),
                          connect(model, &QAbstractItemModel::rowsRemoved, this, sync),
                          connect(model, &QAbstractItemModel::dataChanged, this, sync),
                          connect(model, &QAbstractItemModel::modelReset, this, sync),
                          connect(model, &QObject::destroyed, this, [this] { setEntries({}); })};
  }
  syncFromSource();
  emit sourceChanged();
}

void ChatTimelineModel::syncFromSource() { setEntries(source_ ? source_->entries() : ChatEntryList()); }

void ChatTimelineModel::setReplaying(bool replaying) {
  if (replaying == replaying_) return;
  replaying_ = replaying;
  emit replayingChanged();
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) updateRow(i, rows_[i].block);
}

void ChatTimelineModel::setEntries(const ChatEntryList& entries) {
  if (entries.isSameAs(entries_)) return;
  entries_ = entries;
  std::vector<TimelineBlock> blocks = buildTimelineBlocks(entries);
  const int oldCount = static_cast<int>(rows_.size());

  // Rows whose blocks keep their ids are updated in place; the others go or come.
  const int newSize = static_cast<int>(blocks.size());
  int prefix = 0;
  while (prefix < newSize && prefix < static_cast<int>(rows_.size()) && rows_[prefix].block.id() == blocks[prefix].id()) {
    ++prefix;
  }
  int suffix = 0;
  while (suffix < newSize - prefix && suffix < static_cast<int>(rows_.size()) - prefix &&
         rows_[rows_.size() - 1 - suffix].block.id() == blocks[newSize - 1 - suffix].id()) {
    ++suffix;
  }
  for (int i = 0; i < prefix; ++i) updateRow(i, std::move(blocks[i]));
  QSet<QString> newIds;
  for (int j = prefix; j < newSize - suffix; ++j) newIds.insert(blocks[j].id());
  QSet<QString> oldIds;
  for (int i = prefix; i < static_cast<int>(rows_.size()) - suffix; ++i) oldIds.insert(rows_[i].block.id());

  int row = prefix;
  int next = prefix;
  const int newMiddleEnd = newSize - suffix;
  while (next < newMiddleEnd || row < static_cast<int>(rows_.size()) - suffix) {
    const int oldMiddleEnd = static_cast<int>(rows_.size()) - suffix;
    if (next < newMiddleEnd && row < oldMiddleEnd && rows_[row].block.id() == blocks[next].id()) {
      updateRow(row++, std::move(blocks[next++]));
    } else if (row < oldMiddleEnd && (next == newMiddleEnd || !newIds.contains(rows_[row].block.id()) ||
                                      oldIds.contains(blocks[next].id()))) {
      // A row that went (or one out of order, which the chat never makes: it comes again below).
      oldIds.remove(rows_[row].block.id());
      beginRemoveRows({}, row, row);
      rows_[row].model->deleteLater();
      rows_.erase(rows_.begin() + row);
      endRemoveRows();
    } else {
      beginInsertRows({}, row, row);
      rows_.insert(rows_.begin() + row, makeRow(std::move(blocks[next++])));
      endInsertRows();
      ++row;
    }
  }
  for (int k = 0; k < suffix; ++k) updateRow(row + k, std::move(blocks[next + k]));

  setInteractiveCards(entries);
  if (oldCount != static_cast<int>(rows_.size())) emit countChanged();
}

ChatTimelineModel::Row ChatTimelineModel::makeRow(TimelineBlock block) {
  Row row;
  row.model = new TimelineRoundModel(clock_, this);
  row.model->setRoundEntries(ChatEntryList(block.allEntries()));
  row.block = std::move(block);
  deriveRow(row);
  return row;
}

void ChatTimelineModel::deriveRow(Row& row) const {
  const bool round = row.block.kind != TimelineBlock::Kind::standalone;
  row.showsActionBar = round && showsRoundActionBar(row.block.entries, replaying_);
  row.replyText = round ? collectRoundReplyText(row.block.entries) : QString();
  row.conversationId = round ? roundConversationId(row.block.entries).value_or(QString()) : QString();
}

void ChatTimelineModel::updateRow(int index, TimelineBlock block) {
  Row& row = rows_[index];
  const bool sameEntries = block == row.block;
  const Row before{row.block, nullptr, row.showsActionBar, row.replyText, row.conversationId};
  if (!sameEntries) {
    row.block = std::move(block);
    row.model->setRoundEntries(ChatEntryList(row.block.allEntries()));
  }
  deriveRow(row);
  QList<int> roles;
  if (row.block.kind != before.block.kind) roles << BlockKindRole;
  if (!sameEntries && row.block.key() != before.block.key()) roles << BlockKeyRole;
  if (row.showsActionBar != before.showsActionBar) roles << ShowsActionBarRole;
  if (row.replyText != before.replyText) roles << ReplyTextRole;
  if (row.conversationId != before.conversationId) roles << ConversationIdRole;
  if (!roles.isEmpty()) emit dataChanged(this->index(index), this->index(index), roles);
}

void ChatTimelineModel::setInteractiveCards(const ChatEntryList& entries) {
  QList<ResultCardDataPtr> cards;
  for (const ChatEntryPtr& entry : entries) {
    if (const auto* card = entry->as<ResultCardEntry>()) cards << card->card;
  }
  const int count = static_cast<int>(filterInteractiveResultCards(cards).size());
  if (count == interactiveCards_) return;
  interactiveCards_ = count;
  emit interactiveResultCardCountChanged();
}

int ChatTimelineModel::rowOfEntry(const QString& entryId) const {
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const TimelineBlock& block = rows_[i].block;
    if (block.user && block.user->id == entryId) return i;
    for (const ChatEntryPtr& entry : block.entries) {
      if (entry->id == entryId) return i;
    }
  }
  return -1;
}

int ChatTimelineModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ChatTimelineModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const Row& row = rows_[index.row()];
  switch (role) {
    case BlockIdRole: return row.block.id();
    case BlockKindRole: return toString(row.block.kind);
    case BlockKeyRole: return row.block.key();
    case EntriesRole: return QVariant::fromValue<QObject*>(row.model);
    case ShowsActionBarRole: return row.showsActionBar;
    case ReplyTextRole: return row.replyText;
    case ConversationIdRole: return row.conversationId;
    default: return QVariant();
  }
}

QHash<int, QByteArray> ChatTimelineModel::roleNames() const {
  return {{BlockIdRole, "blockId"},
          {BlockKindRole, "blockKind"},
          {BlockKeyRole, "blockKey"},
          {EntriesRole, "roundEntries"},
          {ShowsActionBarRole, "showsActionBar"},
          {ReplyTextRole, "replyText"},
          {ConversationIdRole, "conversationId"}};
}

}  // namespace dorvane
