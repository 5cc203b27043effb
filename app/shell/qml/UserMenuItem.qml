import QtQuick
import Dorvane

// One row of the user menu: its glyph at 16 pixels, its label, an optional grey text at the end; the whole row
// is the tap target.
Rectangle {
    id: item
    property int icon: 0
    property string label: ""
    property string trailingText: ""
    signal activated()

    width: parent ? parent.width : 241
    height: 36
    radius: 6
    color: mouse.containsMouse ? "#F2F3F5" : "transparent"

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        VmIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: item.icon
            size: 16
            color: "#4E5969"
        }
        ShellText {
            anchors.verticalCenter: parent.verticalCenter
            width: item.width - 44 - trailing.implicitWidth
            text: item.label
            font.pixelSize: 14
        }
    }
    ShellText {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        visible: text !== ""
        text: item.trailingText
        font.pixelSize: 12
        color: "#86909C"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: item.activated()
    }
}
