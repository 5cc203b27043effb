import QtQuick
import Dorvane

// The run status of a node over its card's top edge: a glyph and a short text on a tinted pill. Shows nothing
// for "idle", no status or any other text.
Rectangle {
    id: badge
    property string status: ""
    readonly property var look: NodeCardStyle.badge(status)

    visible: look.visible
    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 4
    width: implicitWidth
    height: implicitHeight
    radius: 10
    color: look.fill
    border.color: look.border
    border.width: 1

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        NodeGlyph {
            anchors.verticalCenter: parent.verticalCenter
            size: 10
            path: badge.look.glyph
            filled: badge.look.glyphFilled
            strokeWidth: badge.look.glyphStroke
            color: badge.look.foreground
        }
        Text {
            objectName: "statusBadgeText"
            anchors.verticalCenter: parent.verticalCenter
            text: badge.look.text
            color: badge.look.foreground
            font.pixelSize: 10
            font.weight: Font.DemiBold
        }
    }
}
