#include "account/experts/expert_store_grid_model.h"

#include <QHash>
#include <QVariantMap>

#include "common/row_list_delta.h"

namespace dorvane {

int ExpertStoreGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ExpertStoreGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const ExpertCardData& card = rows_.at(index.row());
  const Expert& expert = card.expert;
  switch (role) {
    case ExpertIdRole: return expert.id;
    case TitleRole: return expert.displayTitle();
    case NameRole: return expert.name;
    case HasTitleRole: return expert.hasTitle();
    case DescriptionRole: return expertCardDescription(expert.description);
    case DescriptionLinesRole: return expertCardDescriptionLines(expert);
    case TagsRole: return QStringList(expert.tags.mid(0, kExpertCardTagLimit));
    case AvatarRole:
      return QVariantMap{{QStringLiteral("id"), expert.id},
                         {QStringLiteral("name"), expert.name},
                         {QStringLiteral("avatarUrl"), expert.avatarUrl}};
    case HasUpdateRole: return card.hasUpdate;
    default: return {};
  }
}

QHash<int, QByteArray> ExpertStoreGridModel::roleNames() const {
  return {{ExpertIdRole, "expertId"},       {TitleRole, "title"},
          {NameRole, "name"},               {HasTitleRole, "hasTitle"},
          {DescriptionRole, "description"}, {DescriptionLinesRole, "descriptionLines"},
          {TagsRole, "tags"},               {AvatarRole, "avatar"},
          {HasUpdateRole, "hasUpdate"}};
}

void ExpertStoreGridModel::setCards(QList<ExpertCardData> cards) {
  // The backend may list one id twice: the second card is keyed apart so both keep their own delegates.
  QHash<QString, int> seen;
  for (ExpertCardData& card : cards) {
    const int occurrence = seen[card.expert.id]++;
    card.key = occurrence == 0 ? card.expert.id : card.expert.id + QLatin1Char('#') + QString::number(occurrence);
  }
  const int before = count();
  ModelRowListDeltaSink sink(*this);
  applyRowListDelta(rows_, cards, [](const ExpertCardData& card) { return card.key; }, sink);
  if (count() != before) emit countChanged();
}

}  // namespace dorvane
