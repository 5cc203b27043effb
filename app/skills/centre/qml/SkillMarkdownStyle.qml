import QtQuick
import Dorvane

// How skill texts are drawn: the skill detail dialog's body and the skill centre's detail view.
MarkdownStyle {
    pixelSize: 14
    lineHeight: 1.65
    headingPixelSizes: [22, 18, 16, 14, 14, 13]
    headingLineHeights: [1.3, 1.35, 1.4, 1.45, 1.45, 1.45]
    textColor: "#1F2329"
    mutedColor: "#667085"
    linkColor: "#1E6FD9"
    inlineCodePixelSize: 12.5
    codePixelSize: 13
    codeLineHeight: 1.45
    codeBackground: "#F7F8FA"
    codeBorder: "#E5E6EB"
    inlineCodeBackground: "#F2F3F5"
    quoteBar: "#C9CDD4"
    tableBorder: "#E5E6EB"
    tableHeaderBackground: "#F7F8FA"
    selectByMouse: true
    quoteItalic: false
}
