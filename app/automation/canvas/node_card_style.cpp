/*
 * Turns a node's type, run status, selection and hover into the colours, sizes and glyph paths
 * that QML draws. The free functions each decide one part of the look; the static methods of
 * NodeCardStyle at the end call them and pack the results into maps keyed by name. Run status
 * arrives as text, is parsed once per call into an enum, and the fill, border, shadow and badge
 * are chosen from that enum. Nothing is kept between calls, so the same arguments give the same
 * map and the calls need no order.
 */
#include "automation/canvas/node_card_style.h"

#include <algorithm>
#include <cmath>

#include <QSizeF>

namespace dorvane {

namespace {

// QColor::fromRgb ignores the top byte, so six-digit values such as 0xE4E7EC come out fully
// opaque. A colour written with its own alpha needs fromRgba, as in nodeCardShadow.
QColor rgb(QRgb value) { return QColor::fromRgb(value); }

// Replaces the alpha rather than scaling it: a colour already at 0.5 passed with 0.25 ends at
// 0.25. The parameter is a copy, so the caller's colour stays as it was.
QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

// QString::toLower ignores the system locale, so "INPUT" becomes "input" under a Turkish locale
// too. The type checks compare against lower-case literals and rely on this.
QString normalisedType(const QString& type) { return type.toLower(); }

// Placeholders until the canvas geometry (sizes, labels and accents by type) is in this branch.
QSizeF placeholderNodeSize(const QString&) { return {184, 88}; }
QColor placeholderAccent(const QString&) { return rgb(0x667085); }
QString placeholderLabel(const QString& type) { return type; }

// Repacks the layers as maps, whose entries QML can read by name. The order of shadowLayers is
// kept, smallest spread first, and a fully transparent shadow gives an empty list.
QVariantList shadowLayerList(const ShadowStyle& shadow) {
  QVariantList layers;
  for (const ShadowLayer& layer : shadowLayers(shadow)) {
    layers.append(QVariantMap{{QStringLiteral("spread"), layer.spread}, {QStringLiteral("color"), layer.color}});
  }
  return layers;
}

}  // namespace

// Matching is case-sensitive, unlike that of node types: "Failed" gives none. Unknown text also
// ends at none, so a new status needs an enum value, a line here and a case in each switch over
// the status.
NodeRunStatus nodeRunStatusFromText(const QString& status) {
  if (status == QLatin1String("running")) return NodeRunStatus::running;
  if (status == QLatin1String("success")) return NodeRunStatus::success;
  if (status == QLatin1String("failed")) return NodeRunStatus::failed;
  return NodeRunStatus::none;
}

NodeTypeGlyph nodeTypeGlyph(const QString& type) {
  const QString t = normalisedType(type);
  if (t == QLatin1String("input")) return NodeTypeGlyph::input;
  if (t == QLatin1String("output")) return NodeTypeGlyph::output;
  if (t == QLatin1String("llm")) return NodeTypeGlyph::sparkle;
  if (t == QLatin1String("code")) return NodeTypeGlyph::code;
  return NodeTypeGlyph::circle;
}

bool isTerminalNodeType(const QString& type) {
  const QString t = normalisedType(type);
  return t == QLatin1String("input") || t == QLatin1String("output");
}

double nodeCardCornerRadius(const QString& type) { return isTerminalNodeType(type) ? 30 : 12; }

bool nodeHasInputPort(const QString& type) { return normalisedType(type) != QLatin1String("input"); }
bool nodeHasOutputPort(const QString& type) { return normalisedType(type) != QLatin1String("output"); }

bool nodeCardShowsText(const QString& text) { return !text.trimmed().isEmpty(); }

// Shared by nodeCardBorder and nodeCardShadow, so a status has the same hue in both. An empty
// result tells them to go on to their next choice.
std::optional<QColor> runStatusBorderColor(NodeRunStatus status) {
  switch (status) {
    case NodeRunStatus::running: return rgb(0xF79009);
    case NodeRunStatus::success: return rgb(0x12B76A);
    case NodeRunStatus::failed: return rgb(0xD92D20);
    case NodeRunStatus::none: break;
  }
  return std::nullopt;
}

StrokeStyle nodeCardBorder(bool selected, NodeRunStatus status, bool hovered, const QColor& accent) {
  if (selected) return {rgb(0x6177FF), 2};
  if (const auto statusColor = runStatusBorderColor(status)) return {*statusColor, 1.8};
  if (hovered) return {withOpacity(accent, 0.55), 1.5};
  return {rgb(0xE4E7EC), 1};
}

QColor nodeCardFill(NodeRunStatus status) {
  switch (status) {
    case NodeRunStatus::running: return rgb(0xFFFAEB);
    case NodeRunStatus::success: return rgb(0xF6FEF9);
    case NodeRunStatus::failed: return rgb(0xFFF4F2);
    case NodeRunStatus::none: break;
  }
  return rgb(0xFFFFFF);
}

// Colour and blur are decided separately. Selection beats status for the colour, while hover
// affects the blur alone: a hovered failed card has the red at 0.15 with blur 22.
ShadowStyle nodeCardShadow(bool selected, bool hovered, NodeRunStatus status) {
  // The blur values are written as doubles because a conditional int that is not a constant would
  // be a narrowing conversion inside braces, which does not compile. The empty colour is filled in
  // by one of the branches below.
  ShadowStyle shadow{{}, 8, selected || hovered ? 22.0 : 18.0};
  if (selected) {
    shadow.color = withOpacity(rgb(0x6177FF), 0.22);
  } else if (const auto statusColor = runStatusBorderColor(status)) {
    shadow.color = withOpacity(*statusColor, 0.15);
  } else {
    // The leading 0x14 is the alpha: 20 of 255, about 0.08.
    shadow.color = QColor::fromRgba(0x1403445D);
  }
  return shadow;
}

StatusBadgeStyle statusBadgeStyle(NodeRunStatus status) {
  // Derives the border from the foreground, so a badge row needs only two colours, and marks the
  // badge visible. The default style returned for none stays invisible.
  auto badge = [](StatusBadgeGlyph glyph, const QString& text, QRgb foreground, QRgb fill) {
    return StatusBadgeStyle{true, glyph, text, rgb(foreground), rgb(fill), withOpacity(rgb(foreground), 0.25)};
  };
  switch (status) {
    case NodeRunStatus::running:
      return badge(StatusBadgeGlyph::hourglass, QStringLiteral("运行中"), 0xB54708, 0xFEF0C7);
    case NodeRunStatus::success: return badge(StatusBadgeGlyph::tick, QStringLiteral("成功"), 0x027A48, 0xD1FADF);
    case NodeRunStatus::failed: return badge(StatusBadgeGlyph::error, QStringLiteral("失败"), 0xB42318, 0xFEE4E2);
    case NodeRunStatus::none: break;
  }
  return {};
}

QColor inputPortColor(bool connectTarget) { return connectTarget ? rgb(0x6177FF) : rgb(0x98A2B3); }

// The border takes the port colour unchanged, while the hovered fill and both shadows take its hue
// with a new alpha. Hovering also doubles the shadow's blur from 4 to 8.
PortDotStyle portDotStyle(const QColor& portColor, bool hovered) {
  if (hovered) {
    return {kPortDotHoveredSize, withOpacity(portColor, 0.15), {portColor, 2.5},
            {withOpacity(portColor, 0.3), 2, 8}};
  }
  return {kPortDotSize, rgb(0xFFFFFF), {portColor, 2}, {withOpacity(portColor, 0.1), 2, 4}};
}

// Uses the resting size, so a card 88 high gives (88 - 12) / 2 = 38. A hovered dot is 16 across
// and must start 2 higher to keep the same centre.
double portDotTop(double cardHeight) { return (cardHeight - kPortDotSize) / 2; }

GlyphPath nodeTypeGlyphPath(NodeTypeGlyph glyph) {
  switch (glyph) {
    case NodeTypeGlyph::input:  // an arrow entering a box open on the left
      return {QStringLiteral("M10 4H17.5Q20 4 20 6.5V17.5Q20 20 17.5 20H10M3 12H14M10.5 8.5L14 12L10.5 15.5")};
    case NodeTypeGlyph::output:  // an arrow leaving a box open on the right
      return {QStringLiteral("M14 4H6.5Q4 4 4 6.5V17.5Q4 20 6.5 20H14M10 12H21M17.5 8.5L21 12L17.5 15.5")};
    // Filled rather than stroked, so both outlines are closed with Z.
    case NodeTypeGlyph::sparkle:  // a large and a small four-pointed star
      return {QStringLiteral("M10.5 5C11.2 10.3 13.7 12.8 19 13.5C13.7 14.2 11.2 16.7 10.5 22"
                             "C9.8 16.7 7.3 14.2 2 13.5C7.3 12.8 9.8 10.3 10.5 5Z"
                             "M18.5 1.5C18.8 4 19.5 4.7 22 5C19.5 5.3 18.8 6 18.5 8.5"
                             "C18.2 6 17.5 5.3 15 5C17.5 4.7 18.2 4 18.5 1.5Z"),
              true};
    case NodeTypeGlyph::code:  // angle brackets around a slash
      return {QStringLiteral("M8 7L3.5 12L8 17M16 7L20.5 12L16 17M13.5 5L10.5 19")};
    // Two half-circle arcs, from x 4.5 to 19.5 and back, because an SVG arc that ends where it
    // starts draws nothing.
    case NodeTypeGlyph::circle:
      return {QStringLiteral("M4.5 12A7.5 7.5 0 1 0 19.5 12A7.5 7.5 0 1 0 4.5 12Z")};
  }
  return {};
}

// Badge glyphs use a 2.4 stroke instead of the default 1.8. For none the path is empty.
GlyphPath statusBadgeGlyphPath(StatusBadgeGlyph glyph) {
  switch (glyph) {
    case StatusBadgeGlyph::hourglass:
      return {QStringLiteral("M5.5 3H18.5M5.5 21H18.5M7.5 3C7.5 8.5 12 9.5 12 12C12 14.5 7.5 15.5 7.5 21"
                             "M16.5 3C16.5 8.5 12 9.5 12 12C12 14.5 16.5 15.5 16.5 21"),
              false, 2.4};
    case StatusBadgeGlyph::tick:
      return {QStringLiteral("M3 12A9 9 0 1 0 21 12A9 9 0 1 0 3 12ZM7.8 12.3L10.8 15.3L16.3 9.3"), false, 2.4};
    case StatusBadgeGlyph::error:
      // The last stroke is only 0.2 long; its round ends turn it into the dot of the exclamation
      // mark.
      return {QStringLiteral("M3 12A9 9 0 1 0 21 12A9 9 0 1 0 3 12ZM12 7V13M12 16.6V16.8"), false, 2.4};
    case StatusBadgeGlyph::none: break;
  }
  return {};
}

QList<ShadowLayer> shadowLayers(const ShadowStyle& shadow) {
  constexpr int kLayers = 5;
  QList<ShadowLayer> layers;
  if (shadow.color.alpha() == 0) return layers;
  const double total = shadow.color.alphaF();
  // Five overlapping layers of alpha a let (1 - a)^5 of the background through, so a is solved
  // from the wanted total. For 0.22 it is 1 - 0.78^(1/5), about 0.0485; simply dividing by five
  // would leave the overlap too faint.
  const double each = 1.0 - std::pow(1.0 - total, 1.0 / kLayers);
  for (int i = 0; i < kLayers; ++i) {
    QColor color = shadow.color;
    color.setAlphaF(static_cast<float>(each));
    // Takes the middle of each of five equal bands across the blur, centred on the shape's edge. A
    // blur of 22 gives -8.8, -4.4, 0, 4.4 and 8.8. Fewer layers cover a point the further out it
    // lies, which makes the shadow fade.
    const double spread = shadow.blurRadius * ((i + 0.5) / kLayers - 0.5);
    layers.append({spread, color});
  }
  return layers;
}

// The type is passed on unchanged, since the functions that compare it lower-case it themselves.
// The input dot's colour is not in the map: it depends on the connection being drawn and comes
// from inputPortColor.
QVariantMap NodeCardStyle::card(const QString& type, const QString& runStatus, bool selected, bool hovered) {
  const NodeRunStatus status = nodeRunStatusFromText(runStatus);
  const QSizeF size = placeholderNodeSize(type);
  const QColor accent = placeholderAccent(type);
  const StrokeStyle border = nodeCardBorder(selected, status, hovered, accent);
  const ShadowStyle shadow = nodeCardShadow(selected, hovered, status);
  const GlyphPath glyph = nodeTypeGlyphPath(nodeTypeGlyph(type));
  return {
      {QStringLiteral("width"), size.width()},
      {QStringLiteral("height"), size.height()},
      {QStringLiteral("radius"), nodeCardCornerRadius(type)},
      {QStringLiteral("terminal"), isTerminalNodeType(type)},
      {QStringLiteral("accent"), accent},
      {QStringLiteral("typeLabel"), placeholderLabel(type)},
      {QStringLiteral("glyph"), glyph.path},
      {QStringLiteral("glyphFilled"), glyph.filled},
      {QStringLiteral("glyphStroke"), glyph.strokeWidth},
      {QStringLiteral("borderColor"), border.color},
      {QStringLiteral("borderWidth"), border.width},
      {QStringLiteral("fill"), nodeCardFill(status)},
      {QStringLiteral("shadowColor"), shadow.color},
      {QStringLiteral("shadowOffsetY"), shadow.offsetY},
      {QStringLiteral("shadowBlur"), shadow.blurRadius},
      {QStringLiteral("shadowLayers"), shadowLayerList(shadow)},
      {QStringLiteral("hasInputPort"), nodeHasInputPort(type)},
      {QStringLiteral("hasOutputPort"), nodeHasOutputPort(type)},
      {QStringLiteral("portTop"), portDotTop(size.height())},
      {QStringLiteral("outputPortColor"), accent},
      {QStringLiteral("terminalGradientStart"), withOpacity(accent, 0.1)},
      {QStringLiteral("terminalGradientEnd"), withOpacity(accent, 0.03)},
      {QStringLiteral("chipFill"), withOpacity(accent, 0.12)},
      {QStringLiteral("typeLabelColor"), withOpacity(accent, 0.8)},
  };
}

// The keys are present for every status. Without a look of its own, a status gives visible false
// with an empty text and path.
QVariantMap NodeCardStyle::badge(const QString& runStatus) {
  const StatusBadgeStyle style = statusBadgeStyle(nodeRunStatusFromText(runStatus));
  const GlyphPath glyph = statusBadgeGlyphPath(style.glyph);
  return {
      {QStringLiteral("visible"), style.visible},
      {QStringLiteral("text"), style.text},
      {QStringLiteral("foreground"), style.foreground},
      {QStringLiteral("fill"), style.fill},
      {QStringLiteral("border"), style.border},
      {QStringLiteral("glyph"), glyph.path},
      {QStringLiteral("glyphFilled"), glyph.filled},
      {QStringLiteral("glyphStroke"), glyph.strokeWidth},
  };
}

QVariantMap NodeCardStyle::portDot(const QColor& color, bool hovered) {
  const PortDotStyle style = portDotStyle(color, hovered);
  return {
      {QStringLiteral("diameter"), style.diameter},
      {QStringLiteral("fill"), style.fill},
      {QStringLiteral("borderColor"), style.border.color},
      {QStringLiteral("borderWidth"), style.border.width},
      {QStringLiteral("shadowColor"), style.shadow.color},
      {QStringLiteral("shadowOffsetY"), style.shadow.offsetY},
      {QStringLiteral("shadowBlur"), style.shadow.blurRadius},
      {QStringLiteral("shadowLayers"), shadowLayerList(style.shadow)},
  };
}

}  // namespace dorvane
