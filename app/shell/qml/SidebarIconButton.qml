import QtQuick
import QtQuick.Controls.Basic
import Dorvane

// The small icon button of list rows and toolbars: 24 × 24, light grey while highlighted or (with
// `hoverHighlight`) hovered. Without a press action (`pressable` false) it keeps the ordinary cursor and does
// nothing.
Rectangle {
    id: button
    property int icon: 0
    property real iconSize: 16
    property color iconColor: Qt.rgba(0, 0, 0, 0.45)
    property string tooltip: ""
    property bool hoverHighlight: true
    property bool highlighted: false
    property bool pressable: true
    signal pressed()

    width: 24
    height: 24
    radius: 4
    color: highlighted || (hoverHighlight && mouse.containsMouse) ? "#F2F3F5" : "transparent"

    VmIcon {
        anchors.centerIn: parent
        icon: button.icon
        size: button.iconSize
        color: button.iconColor
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.pressable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (button.pressable) button.pressed()
    }
    ToolTip.visible: tooltip !== "" && mouse.containsMouse
    ToolTip.text: tooltip
    ToolTip.delay: 500
}
