import QtQuick
import Dorvane
import QtQuick.Controls

// A 28-pixel icon button with a tooltip.
Rectangle {
    id: root
    property int icon: 0
    property real iconRotation: 0
    property string tip: ""
    property real iconSize: 16
    signal clicked()

    width: 28
    height: 28
    radius: 6
    color: area.containsMouse && enabled ? "#EFF0F1" : "transparent"
    opacity: enabled ? 1 : 0.4
    VmIcon { anchors.centerIn: parent; icon: root.icon; rotation: root.iconRotation; size: root.iconSize; color: "#646A73" }
    ToolTip.text: tip
    ToolTip.visible: tip.length > 0 && area.containsMouse
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
