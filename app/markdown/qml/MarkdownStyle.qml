import QtQuick

// How a MarkdownView draws; the defaults are the assistant reply's.
QtObject {
    property real pixelSize: 14
    property real lineHeight: 1.56
    property var headingPixelSizes: [20, 17, 15.5, 14.5, 14, 13]
    property var headingLineHeights: [1.32, 1.36, 1.4, 1.42, 1.42, 1.42]
    property color textColor: "#1D2939"
    property color mutedColor: "#667085"
    property color linkColor: "#2E6DB4"
    property color linkHoverColor: "#1E5A9B"
    property color ruleColor: "#E4E7EC"
    property string fontFamily: "Noto Sans CJK SC"
    property string monospaceFamily: "DejaVu Sans Mono"
    property real codePixelSize: 14
    // Inline code's text size; 0: the size of the text around it.
    property real inlineCodePixelSize: 0
    // Each text can be selected with the mouse on its own (views outside the timeline, which has one selection).
    property bool selectByMouse: false
    // Text inside block quotes: italic, and its opacity.
    property bool quoteItalic: false
    property real quoteTextOpacity: 1
    property real codeLineHeight: 1.45
    // A code block's header: a fixed caption in place of the language (empty: the language), a label beside the
    // copy icon (empty: the icon alone), and whether the copy leaves out trailing white space.
    property string codeCaption: ""
    property string codeCopyLabel: ""
    property bool codeCopyTrimsEnd: false
    property color codeBackground: "#F8F9FB"
    property color codeBorder: "#E4E7EC"
    // Behind inline code: the colour its rich text is drawn on.
    property color inlineCodeBackground: "#F2F4F7"
    property color quoteBar: "#D0D5DD"
    property color tableBorder: "#E4E7EC"
    property color tableHeaderBackground: "#F2F4F7"
}
