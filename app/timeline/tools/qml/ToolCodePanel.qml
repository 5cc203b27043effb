import QtQuick
import QtQuick.Controls
import Dorvane

// Text in full in the code face on a light grey box, at most `maxHeight` high; longer text scrolls, with its
// scroll bar always shown.
Rectangle {
    id: panel
    property string text: ""
    property real maxHeight: 228.8

    objectName: "toolCodePanel"
    // Whole pixels: the software renderer draws a box of fractional height cut short, losing its bottom border.
    height: Math.ceil(Math.min(body.implicitHeight + 20, maxHeight))
    radius: 6
    color: "#F8F9FB"
    border.color: "#E4E7EC"
    border.width: 1
    clip: true

    Flickable {
        id: flick
        clip: true
        anchors.fill: parent
        anchors.margins: 10
        contentWidth: width
        contentHeight: body.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar {
            objectName: "toolCodePanelScrollBar"
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        // In pieces, only those near the visible part built: a long output costs a few text items.
        PlainTextView {
            id: body
            objectName: "toolCodePanelText"
            width: flick.width - 8
            text: panel.text
            wrapMode: Text.WrapAnywhere
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 12
            // 12 pixels at 1.45: the 17.4 a line that the height budget counts with.
            lineHeight: 17.4
            color: "#1F2937"
            windowTop: flick.contentY - flick.height
            windowBottom: flick.contentY + 2 * flick.height
        }
    }
}
