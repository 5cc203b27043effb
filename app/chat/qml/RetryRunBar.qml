import QtQuick
import Dorvane
import QtQuick.Controls

// Under a failed run: what failed and the retry button.
Item {
    id: root
    objectName: "retryRunBar"
    // What failed, as the screen words it.
    property string message: ""
    signal retryRequested()

    implicitHeight: 44
    Rectangle {
        width: Math.min(parent.width, 860)
        height: 40
        anchors.centerIn: parent
        radius: 8
        color: "#FFF1F0"
        border.color: "#FFCCC7"
        Row {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 8
            spacing: 8
            VmIcon { icon: 59097; size: 14; color: "#F54A45"; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "retryMessage"
                width: parent.width - 14 - 72 - 16
                anchors.verticalCenter: parent.verticalCenter
                text: root.message
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 13
                color: "#1F2329"
            }
            Rectangle {
                objectName: "retryButton"
                width: 64; height: 28; radius: 6
                color: "#3F59FF"
                anchors.verticalCenter: parent.verticalCenter
                Text { anchors.centerIn: parent; text: "重试"; color: "white"; font.family: "Noto Sans CJK SC"; font.pixelSize: 13 }
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.retryRequested() }
            }
        }
    }
}
