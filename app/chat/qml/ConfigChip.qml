import QtQuick
import Dorvane
import QtQuick.Controls

// One chip of the configuration bar: icon, label cut with an ellipsis, a chevron when it opens a popup.
Rectangle {
    id: root
    property int icon: 0
    property string label: ""
    property string tip: label
    property bool bordered: true
    property bool open: false
    property bool hasAction: true
    property bool pressed: false
    signal tapped()

    readonly property bool tappable: enabled && hasAction
    implicitWidth: Math.min(200, row.implicitWidth + 20)
    implicitHeight: 28
    radius: height / 2
    color: (area.containsMouse || pressed || open) && tappable ? "#F2F3F5" : "white"
    border.width: bordered ? 1 : 0
    border.color: "#DEE0E3"
    opacity: enabled ? 1 : 0.55

    Row {
        id: row
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        VmIcon { icon: root.icon; size: 14; color: "#646A73"; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "chipLabel"
            text: root.label
            elide: Text.ElideRight
            width: Math.min(implicitWidth, 200 - 20 - 14 - 8 - (root.hasAction ? 20 : 0))
            maximumLineCount: 1
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 13
            color: "#1F2329"
            anchors.verticalCenter: parent.verticalCenter
        }
        VmIcon {
            visible: root.hasAction
            icon: 59083
            size: 12
            color: "#8F959E"
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    ToolTip.text: tip
    // Not over its own open popup.
    ToolTip.visible: area.containsMouse && tip.length > 0 && !open
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.tappable
        cursorShape: root.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: root.pressed = true
        onReleased: root.pressed = false
        onCanceled: root.pressed = false
        onExited: root.pressed = false
        onClicked: root.tapped()
    }
}
