import QtQuick

// A dialog's action: 32 pixels high; primary in the accent colour with white text, secondary white with a thin
// grey border.
Rectangle {
    id: button
    property string label: ""
    property bool primary: false
    property bool enabled: true
    signal activated()

    implicitWidth: Math.max(64, text.implicitWidth + 32)
    implicitHeight: 32
    radius: 6
    color: primary ? (mouse.containsMouse ? "#5A70FF" : "#3F59FF") : (mouse.containsMouse ? "#F7F8FA" : "#FFFFFF")
    border.width: primary ? 0 : 1
    border.color: "#DCDFE6"

    ShellText {
        id: text
        anchors.centerIn: parent
        text: button.label
        font.pixelSize: 14
        color: button.primary ? "#FFFFFF" : "#1F2329"
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
}
