#pragma once

// The texts under which the timeline's parts are registered (EntryItemRegistry) and found again.
#include <QString>

namespace dorvane {

inline QString timelineViewportKey() { return QStringLiteral("chat-timeline-viewport"); }
inline QString timelineEntryKey(const QString& entryId) { return QStringLiteral("chat-entry-") + entryId; }
inline QString chatSearchActiveMarkKey() { return QStringLiteral("chat-search-active-highlight"); }

}  // namespace dorvane
