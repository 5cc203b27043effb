#pragma once

// Where a reader is in a timeline whose rows go while its screen is hidden: the entry at the top of the viewport
// and how far into that entry the viewport starts. Rows that are not built have estimated heights, which change
// each time rows are built again, so the list's own offset would not bring the reader back to the same text; an
// entry and an offset into it do.
#include <optional>

#include <QString>

class QQuickItem;

namespace dorvane {

class ChatTimelineModel;
class EntryItemRegistry;

struct TimelineScrollAnchor {
  QString entryId;
  double offset = 0;  // the viewport's top less the entry's top, in the entry's laid-out pixels
  bool operator==(const TimelineScrollAnchor&) const = default;
};

// The first entry of the timeline, in its order, whose built item reaches below the top of the list's viewport;
// none while the list (the registry's viewport) is not there or no entry's item is built.
std::optional<TimelineScrollAnchor> captureTimelineScrollAnchor(const ChatTimelineModel& timeline,
                                                                const EntryItemRegistry& registry);

// Moves the list so that the anchor's entry starts `offset` above the viewport's top (within the list's range):
// an entry whose item is built is measured where it is; otherwise its row is built at the top first, laid out, and
// the entry measured in it. An anchor whose entry the timeline no longer holds puts the list at its end. Answers
// the list's contentY once placed; none while the list has no size or the entry's item cannot be built.
std::optional<double> restoreTimelineScrollAnchor(const TimelineScrollAnchor& anchor, const ChatTimelineModel& timeline,
                                                  const EntryItemRegistry& registry);

// The list's contentY; none while the list is not there.
std::optional<double> timelineContentY(const EntryItemRegistry& registry);

}  // namespace dorvane
