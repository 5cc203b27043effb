import QtQuick
import QtQuick.Controls.Basic
import Dorvane

// The square button at the right end of the sidebar's tab bar that hides the sidebar.
Rectangle {
    id: button
    property int icon: 0
    property string tooltip: ""
    signal pressed()

    width: 32
    height: 32
    radius: 6
    color: mouse.containsMouse ? "#F2F3F5" : "transparent"

    VmIcon {
        anchors.centerIn: parent
        icon: button.icon
        size: 20
        color: "#4E5969"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.pressed()
    }
    ToolTip.visible: tooltip !== "" && mouse.containsMouse
    ToolTip.text: tooltip
    ToolTip.delay: 500
}
