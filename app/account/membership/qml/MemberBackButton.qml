import QtQuick
import Dorvane

// The member centre's way back: a 32 by 32 square with a back arrow.
Rectangle {
    id: button
    signal activated()
    width: 32
    height: 32
    radius: 8
    color: mouse.containsMouse ? "#E5E6EB" : "#FFFFFF"
    border.width: 1
    border.color: "#E5E6EB"
    VmIcon {
        anchors.centerIn: parent
        icon: 59113
        size: 16
        rotation: 180
        color: "#1F2329"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
}
