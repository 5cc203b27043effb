import QtQuick
import QtQuick.Controls.Basic
import Dorvane

// A dialog's close button: 24 × 24, the close glyph at 16 pixels, a faint grey background fading in while
// hovered.
Rectangle {
    id: button
    property string tooltip: ""
    signal activated()

    width: 24
    height: 24
    radius: 4
    color: mouse.containsMouse ? Qt.rgba(0, 0, 0, 0.06) : Qt.rgba(0, 0, 0, 0)
    Behavior on color { ColorAnimation { duration: 120 } }

    VmIcon {
        anchors.centerIn: parent
        icon: 59105
        size: 16
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
    ToolTip.visible: tooltip !== "" && mouse.containsMouse
    ToolTip.text: tooltip
}
