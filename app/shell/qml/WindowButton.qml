import QtQuick
import Dorvane

// One of the window's own buttons in the title bar's left slot: a coloured dot that shows its mark while the
// pointer is over the group.
Rectangle {
    id: button
    property color fill: "#FF5F57"
    property int mark: 0   // a glyph of the icon font
    property bool showMark: false
    signal activated()

    width: 12
    height: 12
    radius: 6
    color: fill
    border.width: 1
    border.color: Qt.darker(fill, 1.15)

    VmIcon {
        anchors.centerIn: parent
        visible: button.showMark
        icon: button.mark
        size: 10
        color: Qt.rgba(0, 0, 0, 0.55)
    }
    MouseArea {
        anchors.fill: parent
        anchors.margins: -3
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
}
