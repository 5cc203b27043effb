#pragma once

// What a tap on a result card does. A written-records card opens its drafted document with the desktop's
// opener; a card with a detail view opens in the right sidebar; any other card only says so.
#include <QObject>

#include "cards/result_card_data.h"

namespace dorvane {

class CardServices;

// What a card without a detail view does: says so (a tap in the chat timeline) or nothing (the sidebar's lists).
enum class UnviewableCard { tell, ignore };

// A card tapped in the chat timeline or in the sidebar. `view` is the view that asked: the opener's failure
// notice only shows while it is still there.
void openResultCard(CardServices& services, const ResultCardDataPtr& card, QObject* view,
                    UnviewableCard unviewable = UnviewableCard::tell);
// The drafted document of a written-records card: its path (relative ones inside the working folder) to the
// opener, without waiting for it; "无法打开文件" when the opener could not start and `view` is still there. A
// card without a path does nothing.
void openWrittenRecordsFile(CardServices& services, const ResultCardDataPtr& card, QObject* view);

}  // namespace dorvane
