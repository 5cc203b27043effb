/*
 * Checks the style rules as tables of inputs and expected looks, partly through the free functions
 * and partly through the maps that NodeCardStyle hands to QML. Most colour checks go through the
 * argb helpers, which bring expected and actual values to the same text form. The expected colours
 * are written out again here, so a change to the palette has to be made in both places. The last
 * test checks the shadow layers by their combined effect instead of by exact values.
 */
#include "automation/canvas/node_card_style.h"

#include <gtest/gtest.h>

#include "testing/qt_printers.h"

namespace dorvane {
namespace {

// An arbitrary accent handed to the functions that take one. The expected values repeat it as
// 0x7A5AF8, so the two must change together.
const QColor kAccent = QColor::fromRgb(0x7A5AF8);

// Colours are compared as #AARRGGBB with the alpha rounded to 8 bits, as they are drawn.
std::string argb(const QColor& color) { return color.name(QColor::HexArgb).toUpper().toStdString(); }
// Builds the expected text for a translucent colour: 0.55 * 255 = 140.25 rounds to 140, or 8C,
// giving "#8C7A5AF8". QColor keeps 16 bits of alpha, so comparing the objects directly could fail
// on differences too small to be drawn.
std::string argb(QRgb rgb, double opacity) {
  QColor color = QColor::fromRgb(rgb);
  color.setAlpha(qRound(opacity * 255));
  return argb(color);
}

TEST(NodeCardStyleTest, RunStatusTextsWithoutALookOfTheirOwn) {
  struct Case {
    const char* text;
    NodeRunStatus status;
  };
  // "Failed" with a capital gives none, which pins down that status text is case-sensitive while
  // node types are not.
  const Case cases[] = {{"running", NodeRunStatus::running}, {"success", NodeRunStatus::success},
                        {"failed", NodeRunStatus::failed},   {"idle", NodeRunStatus::none},
                        {"", NodeRunStatus::none},           {"Failed", NodeRunStatus::none},
                        {"done", NodeRunStatus::none}};
  for (const Case& c : cases) EXPECT_EQ(nodeRunStatusFromText(QString::fromUtf8(c.text)), c.status) << c.text;

  // Follows such texts through to the badge, fill, border and shadow, so an unknown status such as
  // "queued" has to look exactly like an idle one.
  for (const char* text : {"idle", "", "queued"}) {
    const NodeRunStatus status = nodeRunStatusFromText(QString::fromUtf8(text));
    EXPECT_FALSE(statusBadgeStyle(status).visible) << text;
    EXPECT_EQ(argb(nodeCardFill(status)), "#FFFFFFFF") << text;
    EXPECT_EQ(argb(nodeCardBorder(false, status, false, kAccent).color), "#FFE4E7EC") << text;
    EXPECT_EQ(argb(nodeCardShadow(false, false, status).color), "#1403445D") << text;
    EXPECT_FALSE(NodeCardStyle::badge(QString::fromUtf8(text)).value(QStringLiteral("visible")).toBool()) << text;
  }
}

TEST(NodeCardStyleTest, BorderTakesTheFirstMatchingRow) {
  struct Case {
    bool selected;
    NodeRunStatus status;
    bool hovered;
    std::string color;
    double width;
  };
  // Rows go from highest to lowest priority. Those with several conditions set show which one
  // wins; the last has none set and gets the grey border.
  const Case cases[] = {
      {true, NodeRunStatus::failed, true, "#FF6177FF", 2},  // selection wins over status and hover
      {false, NodeRunStatus::running, true, "#FFF79009", 1.8},
      {false, NodeRunStatus::success, false, "#FF12B76A", 1.8},
      {false, NodeRunStatus::failed, true, "#FFD92D20", 1.8},  // status wins over hover
      {false, NodeRunStatus::none, true, argb(0x7A5AF8, 0.55), 1.5},
      {false, NodeRunStatus::none, false, "#FFE4E7EC", 1},
  };
  for (const Case& c : cases) {
    const StrokeStyle border = nodeCardBorder(c.selected, c.status, c.hovered, kAccent);
    EXPECT_EQ(argb(border.color), c.color) << c.color;
    EXPECT_DOUBLE_EQ(border.width, c.width) << c.color;
  }
}

// Selection and status meet on one card here: selection decides the border and shadow, the status
// still decides the fill. It reads the map by key, so a renamed key yields a default value and
// fails.
TEST(NodeCardStyleTest, SelectedFailedCard) {
  const QVariantMap look =
      NodeCardStyle::card(QStringLiteral("llm"), QStringLiteral("failed"), /*selected=*/true, /*hovered=*/false);
  EXPECT_EQ(argb(look.value(QStringLiteral("borderColor")).value<QColor>()), "#FF6177FF");
  EXPECT_DOUBLE_EQ(look.value(QStringLiteral("borderWidth")).toDouble(), 2);
  EXPECT_EQ(argb(look.value(QStringLiteral("fill")).value<QColor>()), "#FFFFF4F2");  // the fill follows the status
  // Selection uses 0.22, not the 0.15 of a status: 56 of 255, so the text is "#386177FF".
  EXPECT_EQ(argb(look.value(QStringLiteral("shadowColor")).value<QColor>()), argb(0x6177FF, 0.22));
  EXPECT_DOUBLE_EQ(look.value(QStringLiteral("shadowBlur")).toDouble(), 22);
  EXPECT_DOUBLE_EQ(look.value(QStringLiteral("shadowOffsetY")).toDouble(), 8);

  // The badge depends on the status text alone, so selecting the card leaves it in place.
  const QVariantMap badge = NodeCardStyle::badge(QStringLiteral("failed"));
  EXPECT_TRUE(badge.value(QStringLiteral("visible")).toBool());
  EXPECT_EQ(badge.value(QStringLiteral("text")).toString(), QStringLiteral("失败"));
}

// Without a status, hover tints the border and widens the blur from 18 to 22, but the shadow keeps
// its neutral colour.
TEST(NodeCardStyleTest, HoveredCardWithoutStatus) {
  const StrokeStyle border = nodeCardBorder(false, NodeRunStatus::none, true, kAccent);
  EXPECT_EQ(argb(border.color), argb(0x7A5AF8, 0.55));
  EXPECT_DOUBLE_EQ(border.width, 1.5);
  const ShadowStyle shadow = nodeCardShadow(false, true, NodeRunStatus::none);
  EXPECT_DOUBLE_EQ(shadow.blurRadius, 22);
  EXPECT_EQ(argb(shadow.color), "#1403445D");
  EXPECT_DOUBLE_EQ(nodeCardShadow(false, false, NodeRunStatus::none).blurRadius, 18);
}

// Selection and hover stay off, since selection would replace the status colour in the shadow. At
// 0.15 the alpha is 38 of 255, so running gives "#26F79009".
TEST(NodeCardStyleTest, FillAndShadowFollowTheStatus) {
  struct Case {
    NodeRunStatus status;
    std::string fill;
    std::string shadow;
  };
  const Case cases[] = {
      {NodeRunStatus::running, "#FFFFFAEB", argb(0xF79009, 0.15)},
      {NodeRunStatus::success, "#FFF6FEF9", argb(0x12B76A, 0.15)},
      {NodeRunStatus::failed, "#FFFFF4F2", argb(0xD92D20, 0.15)},
      {NodeRunStatus::none, "#FFFFFFFF", "#1403445D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(argb(nodeCardFill(c.status)), c.fill) << c.fill;
    EXPECT_EQ(argb(nodeCardShadow(false, false, c.status).color), c.shadow) << c.fill;
  }
}

TEST(NodeCardStyleTest, BadgeTable) {
  struct Case {
    NodeRunStatus status;
    StatusBadgeGlyph glyph;
    QString text;
    std::string foreground;
    std::string fill;
  };
  const Case cases[] = {
      {NodeRunStatus::running, StatusBadgeGlyph::hourglass, QStringLiteral("运行中"), "#FFB54708", "#FFFEF0C7"},
      {NodeRunStatus::success, StatusBadgeGlyph::tick, QStringLiteral("成功"), "#FF027A48", "#FFD1FADF"},
      {NodeRunStatus::failed, StatusBadgeGlyph::error, QStringLiteral("失败"), "#FFB42318", "#FFFEE4E2"},
  };
  for (const Case& c : cases) {
    const StatusBadgeStyle badge = statusBadgeStyle(c.status);
    EXPECT_TRUE(badge.visible) << c.fill;
    EXPECT_EQ(badge.glyph, c.glyph) << c.fill;
    EXPECT_EQ(badge.text, c.text);
    EXPECT_EQ(argb(badge.foreground), c.foreground);
    EXPECT_EQ(argb(badge.fill), c.fill);
    // Derives the expected border from the badge's own foreground, checked just above, at 64 of
    // 255. This ties the two together without a further colour column.
    QColor border = badge.foreground;
    border.setAlpha(qRound(0.25 * 255));
    EXPECT_EQ(argb(badge.border), argb(border));
    // Catches a badge glyph that was added to the enum but has no path to draw.
    EXPECT_FALSE(statusBadgeGlyphPath(c.glyph).path.isEmpty());
  }
}

TEST(NodeCardStyleTest, TerminalCardsAndTheirPorts) {
  struct Case {
    const char* type;
    bool terminal;
    double radius;
    bool input;
    bool output;
    NodeTypeGlyph glyph;
  };
  // "OUTPUT" and "Code" cover the case-insensitive match. An unknown or empty type gets a regular
  // card with both ports and the circle glyph.
  const Case cases[] = {
      {"input", true, 30, false, true, NodeTypeGlyph::input},
      {"OUTPUT", true, 30, true, false, NodeTypeGlyph::output},
      {"llm", false, 12, true, true, NodeTypeGlyph::sparkle},
      {"Code", false, 12, true, true, NodeTypeGlyph::code},
      {"webhook", false, 12, true, true, NodeTypeGlyph::circle},
      {"", false, 12, true, true, NodeTypeGlyph::circle},
  };
  for (const Case& c : cases) {
    const QString type = QString::fromUtf8(c.type);
    EXPECT_EQ(isTerminalNodeType(type), c.terminal) << c.type;
    EXPECT_DOUBLE_EQ(nodeCardCornerRadius(type), c.radius) << c.type;
    EXPECT_EQ(nodeHasInputPort(type), c.input) << c.type;
    EXPECT_EQ(nodeHasOutputPort(type), c.output) << c.type;
    EXPECT_EQ(nodeTypeGlyph(type), c.glyph) << c.type;
  }
}

// Null, spaces, tabs and line breaks all count as blank. Text with spaces around it is still
// shown.
TEST(NodeCardStyleTest, BlankSubtitleAndDurationAreHidden) {
  EXPECT_FALSE(nodeCardShowsText(QString()));
  EXPECT_FALSE(nodeCardShowsText(QStringLiteral("  ")));
  EXPECT_FALSE(nodeCardShowsText(QStringLiteral("\t\n")));
  EXPECT_TRUE(nodeCardShowsText(QStringLiteral(" 1.2s ")));
}

TEST(NodeCardStyleTest, PortsAndDots) {
  EXPECT_EQ(argb(inputPortColor(true)), "#FF6177FF");
  EXPECT_EQ(argb(inputPortColor(false)), "#FF98A2B3");
  // (56 - 12) / 2 = 22, and (100 - 12) / 2 = 44 below.
  EXPECT_DOUBLE_EQ(portDotTop(56), 22);
  EXPECT_DOUBLE_EQ(portDotTop(100), 44);

  const PortDotStyle plain = portDotStyle(kAccent, false);
  EXPECT_DOUBLE_EQ(plain.diameter, 12);
  EXPECT_EQ(argb(plain.fill), "#FFFFFFFF");
  EXPECT_EQ(argb(plain.border.color), "#FF7A5AF8");
  EXPECT_DOUBLE_EQ(plain.border.width, 2);
  // Puts the actual colour into the expected value, so only offset and blur are compared; the
  // colour follows on its own line through argb. The outer parentheses keep the macro from
  // splitting the braces at their commas.
  EXPECT_EQ(plain.shadow, (ShadowStyle{plain.shadow.color, 2, 4}));
  EXPECT_EQ(argb(plain.shadow.color), argb(0x7A5AF8, 0.1));

  const PortDotStyle hovered = portDotStyle(kAccent, true);
  EXPECT_DOUBLE_EQ(hovered.diameter, 16);
  EXPECT_EQ(argb(hovered.fill), argb(0x7A5AF8, 0.15));
  EXPECT_DOUBLE_EQ(hovered.border.width, 2.5);
  EXPECT_EQ(hovered.shadow, (ShadowStyle{hovered.shadow.color, 2, 8}));
  EXPECT_EQ(argb(hovered.shadow.color), argb(0x7A5AF8, 0.3));
}

TEST(NodeCardStyleTest, ShadowLayersSpanTheBlurAndAddUpToItsAlpha) {
  // The alpha 0x38 is 56 of 255, about 0.22. With a blur of 20 the spreads are -8, -4, 0, 4 and 8,
  // inside the bound of 10 checked below.
  const ShadowStyle shadow{QColor::fromRgba(0x3803445D), 8, 20};
  const QList<ShadowLayer> layers = shadowLayers(shadow);
  // Has to stop the test rather than only record a failure, because front() and back() must not be
  // called on an empty list.
  ASSERT_FALSE(layers.isEmpty());
  EXPECT_LT(layers.front().spread, 0);
  EXPECT_GT(layers.back().spread, 0);
  EXPECT_LE(layers.back().spread, shadow.blurRadius / 2);
  // Multiplies what each layer lets through, as stacked painting does. One minus the product is
  // the alpha where all layers overlap, and it must match the shadow's own; the tolerance absorbs
  // rounding in the stored alphas.
  double transparency = 1;
  for (const ShadowLayer& layer : layers) {
    // rgb() reports full alpha whatever the colour holds, so this compares the hue channels alone.
    EXPECT_EQ(layer.color.rgb(), shadow.color.rgb());
    transparency *= 1 - layer.color.alphaF();
  }
  EXPECT_NEAR(1 - transparency, shadow.color.alphaF(), 0.01);
  // A fully transparent shadow must give no layers at all, not five invisible ones.
  EXPECT_TRUE(shadowLayers(ShadowStyle{Qt::transparent, 8, 20}).isEmpty());
}

}  // namespace
}  // namespace dorvane
