/*
 * Picks layout sizes from the window width and decides which entries the timeline leaves out. The
 * hiding rule stands twice, once over typed entries and once over the strings QML passes, and both
 * hand reply text to the same raw-error check.
 */
#include "timeline/chat_layout_metrics.h"

#include "conversation/chat_session_state.h"

namespace dorvane {

ChatResponsiveLayout ChatResponsiveLayout::of(double windowWidth) {
  // Upper bounds are exclusive: 639 gets a content width of 520, 640 gets 700. The values run
  // width, left, top, right, bottom.
  if (windowWidth < 640) return {520, 12, 12, 12, 12};
  if (windowWidth < 1024) return {700, 18, 14, 18, 14};
  if (windowWidth < 1600) return {820, 24, 16, 24, 16};
  return {900, 24, 16, 24, 16};
}

double chatContentWidth(double windowWidth) { return windowWidth >= 720 ? 860 : windowWidth - 24; }

bool looksLikeRawGenerationError(const QString& text) {
  // A view: a streamed reply of megabytes is looked at after every piece, and a trimmed copy would copy it whole.
  const QStringView trimmed = QStringView(text).trimmed();
  if (trimmed.startsWith(QLatin1String("[Error:"))) return true;
  if (trimmed.contains(QLatin1String("is_api_error: true"))) return true;
  return trimmed.startsWith(QLatin1String("{content:")) && trimmed.contains(QLatin1String("[Error:"));
}

bool isChatTimelineEntryVisible(const ChatEntry& entry) {
  if (const auto* system = entry.as<SystemMessageEntry>()) {
    return system->type != SystemMessageType::generationFailed && system->type != SystemMessageType::compactBoundary;
  }
  if (const auto* reply = entry.as<AssistantReplyEntry>()) return !looksLikeRawGenerationError(reply->content);
  return true;
}

// Repeats isChatTimelineEntryVisible() over role strings. The two must change together, or a row's
// visibility would differ from its entry's.
bool ChatLayoutMetrics::isEntryVisible(const QString& kind, const QString& systemType, const QString& content) const {
  if (kind == QLatin1String("systemMessage")) {
    return systemType != QLatin1String("generationFailed") && systemType != QLatin1String("compactBoundary");
  }
  if (kind == QLatin1String("assistantReply")) return !looksLikeRawGenerationError(content);
  return true;
}

}  // namespace dorvane
