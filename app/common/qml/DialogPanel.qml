import QtQuick

// The white, rounded panel of the shared dialogs with a soft shadow under it.
Item {
    id: panel
    property color color: "#FFFFFF"
    property real radius: 12
    default property alias content: body.data

    Rectangle {
        x: -2; y: 2
        width: parent.width + 4
        height: parent.height + 6
        radius: panel.radius + 2
        color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        x: -1; y: 1
        width: parent.width + 2
        height: parent.height + 2
        radius: panel.radius + 1
        color: Qt.rgba(0, 0, 0, 0.05)
    }
    Rectangle {
        id: body
        anchors.fill: parent
        radius: panel.radius
        color: panel.color
    }
}
