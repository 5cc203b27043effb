import QtQuick
import Dorvane

// A card's white, rounded button; while busy a small spinner and the busy label replace its label.
Rectangle {
    id: button
    property string label
    property string busyLabel: label
    property bool busy: false
    property color tint: "#0071E3"
    signal activated()

    height: 22
    radius: 11
    color: area.containsMouse && enabled ? "#F2F4F7" : "white"
    opacity: enabled ? 1 : 0.75

    Row {
        anchors.centerIn: parent
        spacing: 4
        Spinner {
            visible: button.busy
            width: 12
            height: 12
            color: button.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.busy ? button.busyLabel : button.label
            color: button.tint
            font.pixelSize: 12
            font.weight: Font.Medium
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
}
