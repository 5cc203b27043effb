import QtQuick
import QtQuick.Controls.Basic
import Dorvane

// A dialog's close button: a `side`-pixel square (24 unless told), the close glyph at 16 pixels, a faint grey
// background fading in within 120 ms while hovered.
Rectangle {
    id: button
    property string tooltip: ""
    property real side: 24
    property int icon: 59105
    property color iconColor: Qt.rgba(0, 0, 0, 0.45)
    property color hoverColor: Qt.rgba(0, 0, 0, 0.06)
    signal activated()

    width: side
    height: side
    radius: 4
    color: mouse.containsMouse ? hoverColor : Qt.rgba(0, 0, 0, 0)
    Behavior on color { ColorAnimation { duration: 120 } }

    VmIcon {
        anchors.centerIn: parent
        icon: button.icon
        size: 16
        color: button.iconColor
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
