import QtQuick

// A small close icon with a hover background.
Item {
    id: button
    signal clicked()

    implicitWidth: 24
    implicitHeight: 24

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: area.containsMouse ? "#F2F3F5" : "transparent"
    }
    LineIcon {
        anchors.centerIn: parent
        width: 16
        height: 16
        kind: "close"
        color: "#8F959E"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
