#pragma once

// One result card: what the agent presents through its ShowCard tool. Created by ResultCardParser only and
// shared by reference between the timeline entry and the lists that show it; nobody changes it afterwards.

#include <memory>
#include <optional>

#include <QString>
#include <QVariant>

namespace dorvane {

struct ResultCardData {
  QString id;  // the tool-call id, else one made from the time the card was built
  QString cardType;
  QString title;
  QString summary;
  QVariant detail;  // the decoded value as it came; invalid when absent
  std::optional<QString> toolCallId;  // trimmed; none when the call carried none
};

using ResultCardDataPtr = std::shared_ptr<const ResultCardData>;

}  // namespace dorvane
