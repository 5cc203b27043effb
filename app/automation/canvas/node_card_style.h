#pragma once

// The look of the workflow editor's node cards, their port dots and run-status badges: every colour, width,
// radius and size the cards draw with, chosen from a node's type, run status, selection and hover. The QML
// (canvas/qml/NodeCard.qml, PortDot.qml, StatusBadge.qml) only binds these values.
//
// Pointer movement in screen units: the cards sit in the canvas's world layer, under its one scale-and-translate
// transform, so a movement in the card's own coordinates is in world units. The cards therefore map every pointer
// position to scene coordinates (`mapToItem(null, …)`), which that transform does not affect, and report the
// difference of two scene positions: logical screen pixels. The canvas divides by the viewport's scale to move a
// node in world units.
#include <optional>

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace dorvane {

// A node's run status as the cards read it; "idle", no status and any other text have no look of their own.
enum class NodeRunStatus { none, running, success, failed };
NodeRunStatus nodeRunStatusFromText(const QString& status);

// The glyph that shows a node's type (its chip on regular cards, beside the title on terminal ones).
enum class NodeTypeGlyph { input, output, sparkle, code, circle };
NodeTypeGlyph nodeTypeGlyph(const QString& type);

// The glyph in front of a badge's text.
enum class StatusBadgeGlyph { none, hourglass, tick, error };

// Terminal cards ("input" and "output", any case) are pill-shaped with centred content; the others are regular.
bool isTerminalNodeType(const QString& type);
// 30 for terminal cards, 12 for regular ones.
double nodeCardCornerRadius(const QString& type);
// "input" cards have no input port, "output" cards no output port.
bool nodeHasInputPort(const QString& type);
bool nodeHasOutputPort(const QString& type);
// Whether a subtitle or duration text is shown at all: not when blank.
bool nodeCardShowsText(const QString& text);

struct StrokeStyle {
  QColor color;
  double width = 0;
  bool operator==(const StrokeStyle&) const = default;
};

struct ShadowStyle {
  QColor color;
  double offsetY = 0;
  double blurRadius = 0;
  bool operator==(const ShadowStyle&) const = default;
};

// The status colour of running, succeeded and failed nodes; none for the other statuses.
std::optional<QColor> runStatusBorderColor(NodeRunStatus status);
// First match: selected, a status colour, hovered (the type accent at 0.55), the plain grey border.
StrokeStyle nodeCardBorder(bool selected, NodeRunStatus status, bool hovered, const QColor& accent);
// The card's fill follows the run status alone (also while selected); white without one.
QColor nodeCardFill(NodeRunStatus status);
// One shadow 8 below the card; blur 22 selected or hovered, else 18.
ShadowStyle nodeCardShadow(bool selected, bool hovered, NodeRunStatus status);

struct StatusBadgeStyle {
  bool visible = false;
  StatusBadgeGlyph glyph = StatusBadgeGlyph::none;
  QString text;
  QColor foreground;  // the text and the glyph
  QColor fill;
  QColor border;      // the foreground at 0.25
  bool operator==(const StatusBadgeStyle&) const = default;
};
StatusBadgeStyle statusBadgeStyle(NodeRunStatus status);

// The input port is highlighted while the node is the target of the connection being drawn.
QColor inputPortColor(bool connectTarget);

struct PortDotStyle {
  double diameter = 0;
  QColor fill;
  StrokeStyle border;
  ShadowStyle shadow;
  bool operator==(const PortDotStyle&) const = default;
};
PortDotStyle portDotStyle(const QColor& portColor, bool hovered);

// Card layout, in the card's own (world) units.
inline constexpr double kPortDotSize = 12;
inline constexpr double kPortDotHoveredSize = 16;
inline constexpr double kPortDotOutset = 6;  // how far a dot sticks out of the card's side
inline constexpr double kStatusBadgeRaise = 6;  // the badge's top above the card's top
inline constexpr double kStatusBadgeInset = 6;  // the badge's right side inside the card's right side
inline constexpr int kNodeCardAnimationMs = 150;
inline constexpr int kPortDotAnimationMs = 120;
// Screen pixels the pointer must move with a button held before a press on a card or a dot becomes a drag.
inline constexpr double kNodeCardDragThreshold = 2;

// The top of both port dots: vertically centred on a card of this height.
double portDotTop(double cardHeight);

// SVG path data of a glyph drawn on a 24 × 24 grid (strokes with round ends, 1.8 wide unless filled).
struct GlyphPath {
  QString path;
  bool filled = false;
  double strokeWidth = 1.8;  // in grid units; unused when filled
};
GlyphPath nodeTypeGlyphPath(NodeTypeGlyph glyph);
GlyphPath statusBadgeGlyphPath(StatusBadgeGlyph glyph);

// A soft shadow drawn as stacked rounded rectangles (the software renderer has no blur): layers from the shape
// shrunk by half the blur radius to the shape grown by it, each with the alpha that makes their overlap reach
// `color`'s alpha inside the shape.
struct ShadowLayer {
  double spread = 0;  // added to every side (negative: inset)
  QColor color;
};
QList<ShadowLayer> shadowLayers(const ShadowStyle& shadow);

// For QML, as `NodeCardStyle`:
//   NodeCardStyle.card(type, runStatus, selected, hovered) → {width, height, radius, terminal, accent, typeLabel,
//       glyph, glyphFilled, borderColor, borderWidth, fill, shadowColor, shadowOffsetY, shadowBlur, shadowLayers,
//       hasInputPort, hasOutputPort, portTop, outputPortColor, terminalGradientStart, terminalGradientEnd,
//       chipFill, typeLabelColor}
//   NodeCardStyle.badge(runStatus) → {visible, text, foreground, fill, border, glyph, glyphFilled}
//   NodeCardStyle.portDot(color, hovered) → {diameter, fill, borderColor, borderWidth, shadowColor,
//       shadowOffsetY, shadowBlur, shadowLayers}
//   NodeCardStyle.inputPortColor(connectTarget), NodeCardStyle.showsText(text), and the constants below.
// shadowLayers: a list of {spread, color}.
class NodeCardStyle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int cardAnimationMs READ cardAnimationMs CONSTANT)
  Q_PROPERTY(int portAnimationMs READ portAnimationMs CONSTANT)
  Q_PROPERTY(double portOutset READ portOutset CONSTANT)
  Q_PROPERTY(double badgeRaise READ badgeRaise CONSTANT)
  Q_PROPERTY(double badgeInset READ badgeInset CONSTANT)
  Q_PROPERTY(double dragThreshold READ dragThreshold CONSTANT)

 public:
  using QObject::QObject;

  Q_INVOKABLE static QVariantMap card(const QString& type, const QString& runStatus, bool selected, bool hovered);
  Q_INVOKABLE static QVariantMap badge(const QString& runStatus);
  Q_INVOKABLE static QVariantMap portDot(const QColor& color, bool hovered);
  Q_INVOKABLE static QColor inputPortColor(bool connectTarget) { return dorvane::inputPortColor(connectTarget); }
  Q_INVOKABLE static bool showsText(const QString& text) { return nodeCardShowsText(text); }

  static int cardAnimationMs() { return kNodeCardAnimationMs; }
  static int portAnimationMs() { return kPortDotAnimationMs; }
  static double portOutset() { return kPortDotOutset; }
  static double badgeRaise() { return kStatusBadgeRaise; }
  static double badgeInset() { return kStatusBadgeInset; }
  static double dragThreshold() { return kNodeCardDragThreshold; }
};

}  // namespace dorvane
