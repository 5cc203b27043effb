/*
 * Presents the cards as a flat list: a valid parent has zero rows, so only the top level reports
 * the size of rows_.
 */
#include "account/experts/expert_store_grid_model.h"

namespace dorvane {

int ExpertStoreGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }
QVariant ExpertStoreGridModel::data(const QModelIndex&, int) const { return {}; }
QHash<int, QByteArray> ExpertStoreGridModel::roleNames() const { return {}; }
void ExpertStoreGridModel::setCards(QList<ExpertCardData>) {}

}  // namespace dorvane
