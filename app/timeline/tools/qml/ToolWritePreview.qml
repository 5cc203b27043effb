import QtQuick
import QtQuick.Controls

// Written content on light green with a stronger stripe along its left edge: as tall as the text plus 20, at
// most `maxHeight`; beyond that it scrolls with its scroll bar shown.
Rectangle {
    id: preview
    property string content: ""
    property real maxHeight: 280
    readonly property bool scrolls: body.implicitHeight + 20 > maxHeight

    objectName: "toolWritePreview"
    height: Math.min(body.implicitHeight + 20, maxHeight)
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
    Flickable {
        id: flick
        x: 14; y: 10
        width: parent.width - 38
        height: parent.height - 20
        contentWidth: width
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        interactive: preview.scrolls
        ScrollBar.vertical: ScrollBar {
            objectName: "toolWritePreviewScrollBar"
            parent: preview
            x: preview.width - width - 4
            y: 4
            height: preview.height - 8
            policy: preview.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Text {
            id: body
            objectName: "toolWritePreviewText"
            width: flick.width
            text: preview.content
            wrapMode: Text.WrapAnywhere
            textFormat: Text.PlainText
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 12
            lineHeightMode: Text.FixedHeight
            lineHeight: 17.4
            color: "#1F2937"
        }
    }
}
