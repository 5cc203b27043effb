/*
 * Turns a chat's entry list into list rows, one per block, and moves from the old rows to the new
 * ones with row signals instead of a reset. setEntries picks the row from which grouping must
 * start again, moveRowsTo matches old and new blocks by id, and makeRow or updateRow brings the
 * row's nested TimelineRoundModel and its derived values up to date. The rows keep indices into
 * entries_, so both have to change within the same setEntries call. Replaying is a second input to
 * the derived values, and a change to it runs the rows through updateRow as well.
 */
#include "timeline/chat_timeline_model.h"

#include <QSet>

#include "common/clock.h"
#include "cards/result_card_filters.h"
#include "timeline/timeline_round_model.h"

namespace dorvane {

ChatTimelineModel::ChatTimelineModel(QObject* parent) : ChatTimelineModel(systemClock(), parent) {}

// The clock is held by reference and handed to each nested model, so it must outlive this object.
ChatTimelineModel::ChatTimelineModel(Clock& clock, QObject* parent) : QAbstractListModel(parent), clock_(clock) {}

ChatTimelineModel::~ChatTimelineModel() = default;

// deriveRow reads replaying_, so the flag is set before the rows are gone through. Each row gets a
// copy of its own block, so updateRow finds the entries equal, leaves the nested model alone and
// reports at most a changed action bar.
void ChatTimelineModel::setReplaying(bool replaying) {
  if (replaying == replaying_) return;
  replaying_ = replaying;
  emit replayingChanged();
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) updateRow(i, rows_[i].block, rows_[i].firstIndex);
}

void ChatTimelineModel::setEntries(const ChatEntryList& entries) {
  if (entries.isSameAs(entries_)) return;
  // A block begins where nothing is pending, which the entries before it decide: the rows that begin in the
  // shared part keep their blocks, but the last of them may have grown or changed past it, so the grouping
  // starts again at that row's first entry.
  const int shared = ChatEntryList::commonPrefixLength(entries_, entries);
  // Example: rows begin at entries 0 and 2, and only entry 4 of five changed, so shared is 4. No
  // row begins at 4 or later, firstRow stays 2, the step back makes it 1, and grouping starts
  // again at entry 2.
  int firstRow = static_cast<int>(rows_.size());
  while (firstRow > 0 && rows_[firstRow - 1].firstIndex >= shared) --firstRow;
  if (firstRow > 0) --firstRow;
  // Row 0 restarts at entry 0, not at its own firstIndex, so entries before it that are in no row
  // are grouped again too. It also keeps an empty rows_ from being indexed.
  const int from = firstRow > 0 ? rows_[firstRow].firstIndex : 0;
  // The old list was needed for the comparison above. From here on entries_ is the list that the
  // new first indices and the card count refer to.
  entries_ = entries;
  std::vector<int> firstIndices;
  std::vector<TimelineBlock> blocks = buildTimelineBlocks(entries, from, &firstIndices);
  // Rows come and go one at a time below. Comparing the sizes once at the end gives a single
  // countChanged, and none when as many rows came as went.
  const int oldCount = static_cast<int>(rows_.size());
  moveRowsTo(firstRow, std::move(blocks), firstIndices);
  countInteractiveCards();
  if (oldCount != static_cast<int>(rows_.size())) emit countChanged();
}

// Skips the common start and end, then walks the middle with one cursor in the old rows and one in
// the new blocks. Example: rows a, b, c become a, c, n. The prefix is a, the suffix is empty, b is
// removed, c is updated in place and n is inserted.
void ChatTimelineModel::moveRowsTo(int firstRow, std::vector<TimelineBlock> blocks, const std::vector<int>& firstIndices) {
  // Rows whose blocks keep their ids are updated in place; the others go or come.
  const int newSize = static_cast<int>(blocks.size());
  // A function, not a number, because the walk below inserts and erases rows and the size has to
  // be read afresh.
  const auto oldSize = [this, firstRow] { return static_cast<int>(rows_.size()) - firstRow; };
  const auto rowAt = [this, firstRow](int i) -> Row& { return rows_[firstRow + i]; };
  int prefix = 0;
  while (prefix < newSize && prefix < oldSize() && rowAt(prefix).block.id() == blocks[prefix].id()) ++prefix;
  int suffix = 0;
  // Both bounds subtract the prefix, so no row or block is matched from both ends.
  while (suffix < newSize - prefix && suffix < oldSize() - prefix &&
         rowAt(oldSize() - 1 - suffix).block.id() == blocks[newSize - 1 - suffix].id()) {
    ++suffix;
  }
  for (int i = 0; i < prefix; ++i) updateRow(firstRow + i, std::move(blocks[i]), firstIndices[i]);
  // These sets cover the middle only and decide whether a row that does not match goes. For x, y
  // becoming y, x the wanted y still stands further down, so x is removed, y is updated and x is
  // inserted again as a new row.
  QSet<QString> newIds;
  for (int j = prefix; j < newSize - suffix; ++j) newIds.insert(blocks[j].id());
  QSet<QString> oldIds;
  for (int i = prefix; i < oldSize() - suffix; ++i) oldIds.insert(rowAt(i).block.id());

  int row = prefix;
  int next = prefix;
  const int newMiddleEnd = newSize - suffix;
  while (next < newMiddleEnd || row < oldSize() - suffix) {
    const int oldMiddleEnd = oldSize() - suffix;
    if (next < newMiddleEnd && row < oldMiddleEnd && rowAt(row).block.id() == blocks[next].id()) {
      updateRow(firstRow + row++, std::move(blocks[next]), firstIndices[next]);
      ++next;
    } else if (row < oldMiddleEnd && (next == newMiddleEnd || !newIds.contains(rowAt(row).block.id()) ||
                                      oldIds.contains(blocks[next].id()))) {
      // A row that went (or one out of order, which the chat never makes: it comes again below).
      oldIds.remove(rowAt(row).block.id());
      beginRemoveRows({}, firstRow + row, firstRow + row);
      // The row leaves the list now, but its nested model lives until the event loop runs again,
      // so delegates still bound to it do not lose it in the middle of the removal.
      rowAt(row).model->deleteLater();
      rows_.erase(rows_.begin() + firstRow + row);
      endRemoveRows();
    } else {
      beginInsertRows({}, firstRow + row, firstRow + row);
      rows_.insert(rows_.begin() + firstRow + row, makeRow(std::move(blocks[next]), firstIndices[next]));
      ++next;
      endInsertRows();
      ++row;
    }
  }
  // Both cursors now stand at the start of the suffix. These rows are updated even when their
  // blocks are equal, because entries added or removed before them shift firstIndex.
  for (int k = 0; k < suffix; ++k) updateRow(firstRow + row + k, std::move(blocks[next + k]), firstIndices[next + k]);
}

ChatTimelineModel::Row ChatTimelineModel::makeRow(TimelineBlock block, int firstIndex) {
  Row row;
  row.model = new TimelineRoundModel(clock_, this);
  // The entries are read out before the block is moved into the row.
  row.model->setRoundEntries(ChatEntryList(block.allEntries()));
  row.block = std::move(block);
  row.firstIndex = firstIndex;
  deriveRow(row);
  return row;
}

void ChatTimelineModel::deriveRow(Row& row) const {
  const bool round = row.block.kind != TimelineBlock::Kind::standalone;
  row.showsActionBar = round && showsRoundActionBar(row.block.entries, replaying_);
  row.conversationId = round ? roundConversationId(row.block.entries).value_or(QString()) : QString();
}

// Callers pass a block with the row's own id, so BlockIdRole is never reported. The nested model
// pointer stays too: changed entries go into that model, and the row itself signals only the roles
// whose values differ from the copy taken before.
void ChatTimelineModel::updateRow(int index, TimelineBlock block, int firstIndex) {
  Row& row = rows_[index];
  row.firstIndex = firstIndex;
  const bool sameEntries = block == row.block;
  const Row before{row.block, firstIndex, nullptr, row.showsActionBar, row.conversationId};
  if (!sameEntries) {
    row.block = std::move(block);
    row.model->setRoundEntries(ChatEntryList(row.block.allEntries()));
  }
  deriveRow(row);
  QList<int> roles;
  if (row.block.kind != before.block.kind) roles << BlockKindRole;
  if (!sameEntries && row.block.key() != before.block.key()) roles << BlockKeyRole;
  if (row.showsActionBar != before.showsActionBar) roles << ShowsActionBarRole;
  if (row.conversationId != before.conversationId) roles << ConversationIdRole;
  if (!roles.isEmpty()) emit dataChanged(this->index(index), this->index(index), roles);
}

void ChatTimelineModel::countInteractiveCards() {
  if (!cards_.update(entries_)) return;
  const int count = static_cast<int>(filterInteractiveResultCards(cards_.cards()).size());
  if (count == interactiveCards_) return;
  interactiveCards_ = count;
  emit interactiveResultCardCountChanged();
}

int ChatTimelineModel::rowOfEntry(const QString& entryId) const {
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const TimelineBlock& block = rows_[i].block;
    // A block keeps its user message apart from its other entries, so it is compared separately.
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
    // The pointer stays the same for the life of the row. Changes to the entries reach a view
    // through the nested model's own signals, not through this role.
    case EntriesRole: return QVariant::fromValue<QObject*>(row.model);
    case ShowsActionBarRole: return row.showsActionBar;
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
          {ConversationIdRole, "conversationId"}};
}

}  // namespace dorvane
