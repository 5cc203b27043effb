import QtQuick
import Dorvane

// One sidebar entry, 34 pixels high: its glyph (the selected one while selected) and its label; accent and bold
// on a tinted background while selected, light grey while hovered.
Rectangle {
    id: entry
    property string label: ""
    property int icon: 0
    property int selectedIcon: icon
    property bool selected: false
    property bool forceHover: false
    readonly property bool hovered: mouse.containsMouse
    signal tapped()
    signal entered()
    signal exited()

    width: parent ? parent.width : 192
    height: 34
    radius: 8
    color: selected ? Qt.rgba(63 / 255, 89 / 255, 1, 0.08) : (hovered || forceHover ? "#F2F3F5" : "transparent")

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        VmIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: entry.selected ? entry.selectedIcon : entry.icon
            size: 24
            color: entry.selected ? "#3F59FF" : "#4E5969"
        }
        ShellText {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            text: entry.label
            font.pixelSize: 14
            font.bold: entry.selected
            color: entry.selected ? "#3F59FF" : "#1F2329"
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: entry.tapped()
        onEntered: entry.entered()
        onExited: entry.exited()
    }
}
