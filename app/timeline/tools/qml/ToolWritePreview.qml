import QtQuick
import QtQuick.Controls
import Dorvane

// Written content on light green with a stronger stripe along its left edge: as tall as the text plus 20, at
// most `maxHeight`; beyond that it scrolls with its scroll bar shown.
Rectangle {
    id: preview
    property string content: ""
    property real maxHeight: 280
    readonly property bool scrolls: body.implicitHeight + 20 > maxHeight

    objectName: "toolWritePreview"
    // Whole pixels, as in ToolCodePanel.
    height: Math.ceil(Math.min(body.implicitHeight + 20, maxHeight))
    radius: 8
    color: "#CDEFD9"
    border.color: "#DCEFE4"
    border.width: 1
    clip: true

    Rectangle {
        width: 5
        height: parent.height
        radius: 2
        color: "#8FE0B7"
    }
    // The flickable reaches to 4 pixels from the right edge, so its scroll bar sits in the right spacing; the text
    // keeps to the width the height was measured at (the box less 38).
    Flickable {
        id: flick
        clip: true
        x: 14; y: 10
        width: parent.width - 18
        height: parent.height - 20
        contentWidth: width
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        interactive: preview.scrolls
        ScrollBar.vertical: ScrollBar {
            objectName: "toolWritePreviewScrollBar"
            policy: preview.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        // In pieces, only those near the visible part built, as in ToolCodePanel.
        PlainTextView {
            id: body
            objectName: "toolWritePreviewText"
            width: preview.width - 38
            text: preview.content
            wrapMode: Text.WrapAnywhere
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 12
            lineHeight: 17.4
            color: "#1F2937"
            windowTop: flick.contentY - flick.height
            windowBottom: flick.contentY + 2 * flick.height
        }
    }
}
