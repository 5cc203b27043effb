import QtQuick

// A text link of the output catalog ("展开更多（N）", "收起"): accent-coloured while hovered.
Text {
    id: link
    signal tapped()

    height: 28
    verticalAlignment: Text.AlignVCenter
    leftPadding: 8
    font.pixelSize: 13
    color: mouse.containsMouse ? "#3F59FF" : "#A6000000"

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.tapped()
    }
}
