import QtQuick

// One of the guide card's two actions, at least 40 high: outlined, or filled blue.
Rectangle {
    id: button
    property string label
    property bool filled: false
    signal activated()

    implicitWidth: Math.max(96, text.implicitWidth + 40)
    implicitHeight: 40
    radius: 8
    color: filled ? (mouse.containsMouse ? "#5A70FF" : "#3F59FF") : (mouse.containsMouse ? "#F7F8FA" : "#FFFFFF")
    border.width: filled ? 0 : 1
    border.color: "#D0D5DD"

    Text {
        id: text
        anchors.centerIn: parent
        text: button.label
        color: button.filled ? "#FFFFFF" : "#1F2329"
        font.pixelSize: 14
        font.weight: Font.Medium
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
}
