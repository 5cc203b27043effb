import QtQuick
import Dorvane

// One row of the output catalog: an icon, 4 pixels and a one-line label; faint grey while selected or hovered.
// The icon is a glyph of the icon font, or any item given as `iconItem` (a file's icon).
Rectangle {
    id: row
    property string label: ""
    property int icon: 0
    property Component iconComponent: null
    property bool selected: false
    signal tapped()

    width: parent ? parent.width : implicitWidth
    height: 32
    radius: 4
    color: selected || mouse.containsMouse ? "#0A000000" : "transparent"

    Loader {
        id: iconSlot
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        sourceComponent: row.iconComponent ? row.iconComponent : glyph
    }
    Component {
        id: glyph
        VmIcon { icon: row.icon; size: 16; color: "#3F59FF" }
    }
    Text {
        objectName: "catalogRowLabel"
        anchors.left: iconSlot.right
        anchors.leftMargin: 4
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 14
        color: "#D9000000"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }
}
