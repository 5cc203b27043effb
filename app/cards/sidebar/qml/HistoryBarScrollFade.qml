import QtQuick
import Dorvane

// The fade over one end of the history bar's chip strip while chips lie beyond it, with a chevron; a tap pages.
Item {
    id: fade
    property bool leftSide: true
    signal tapped()

    width: 28

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: fade.leftSide ? "white" : "#00FFFFFF" }
            GradientStop { position: 1; color: fade.leftSide ? "#00FFFFFF" : "white" }
        }
    }
    VmIcon {
        anchors.centerIn: parent
        icon: 59113
        size: 14
        color: "#A6000000"
        rotation: fade.leftSide ? 180 : 0
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: fade.tapped()
    }
}
