import QtQuick
import QtQuick.Layouts

// The frame every task page row shares: 52 high, rounded, highlighted on hover, tappable; `content` lays out
// what the row shows from left to right.
Rectangle {
    id: row
    default property alias content: line.data
    signal tapped()

    height: 52
    radius: 8
    color: mouse.containsMouse ? "#F2F3F5" : "#FFFFFF"
    border.width: 1
    border.color: "#EBEDF0"

    RowLayout {
        id: line
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.tapped()
    }
}
