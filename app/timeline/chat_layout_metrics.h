#pragma once

// The chat's width-dependent metrics and the rule that hides entries from the timeline. Both are shared by the
// timeline, the composer, the question overlay, the search and the scroll coordination.
#include <QObject>
#include <QString>
#include <qqmlintegration.h>

#include "conversation/chat_entry.h"

namespace dorvane {

struct ChatResponsiveLayout {
  double contentMaxWidth = 520;
  double paddingLeft = 12;
  double paddingTop = 12;
  double paddingRight = 12;
  double paddingBottom = 12;

  // The metrics of the width class the window width falls in (640, 1024 and 1600 start a class).
  static ChatResponsiveLayout of(double windowWidth);
  // 0.9 of the content width: the widest a result-card bubble may be.
  double bubbleMaxWidth() const { return 0.9 * contentMaxWidth; }
  bool operator==(const ChatResponsiveLayout&) const = default;
};

// 860 from a window width of 720 on, else the width minus 24.
double chatContentWidth(double windowWidth);

// After trimming: starts with "[Error:", or contains "is_api_error: true", or starts with "{content:" and
// contains "[Error:".
bool looksLikeRawGenerationError(const QString& text);
// False for system notes of a failed generation or a compaction boundary, and for replies that look like a raw
// generation error.
bool isChatTimelineEntryVisible(const ChatEntry& entry);

// The metrics for QML: `ChatLayout.of(width).contentMaxWidth`, ...
class ChatLayoutMetrics : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ChatLayout)
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE double contentMaxWidth(double windowWidth) const { return ChatResponsiveLayout::of(windowWidth).contentMaxWidth; }
  Q_INVOKABLE double paddingHorizontal(double windowWidth) const { return ChatResponsiveLayout::of(windowWidth).paddingLeft; }
  Q_INVOKABLE double paddingVertical(double windowWidth) const { return ChatResponsiveLayout::of(windowWidth).paddingBottom; }
  Q_INVOKABLE double contentWidth(double windowWidth) const { return chatContentWidth(windowWidth); }
  // The visibility rule for a row of the entries model (its kind, system type and content roles).
  Q_INVOKABLE bool isEntryVisible(const QString& kind, const QString& systemType, const QString& content) const;
};

}  // namespace dorvane
