import QtQuick
import Dorvane

// Under a tool call waiting for approval: allow or deny within 30 s. `countdown` is the ApprovalCountdown the
// screen keeps for the pending approval; this view only shows it.
Rectangle {
    id: root
    objectName: "approvalCard"
    property var countdown: null
    readonly property bool failed: countdown ? countdown.failed : false
    readonly property bool sending: countdown ? countdown.sending : false

    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: "#FFF7E8"
    border.color: "#FFD591"

    Column {
        id: column
        x: 14
        y: 12
        width: parent.width - 28
        spacing: 8
        Item {
            width: parent.width
            height: 22
            VmIcon { id: shield; icon: 59097; size: 16; color: "#FA8C16"; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "approvalTitle"
                anchors.left: shield.right
                anchors.leftMargin: 8
                anchors.right: seconds.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "确认执行此工具操作？"
                elide: Text.ElideRight
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 14
                font.bold: true
                color: "#1F2329"
            }
            Text {
                id: seconds
                objectName: "approvalCountdown"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: (root.countdown ? root.countdown.remainingSeconds : 30) + " s"
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 13
                color: "#FA8C16"
            }
        }
        Text {
            objectName: "approvalFailed"
            visible: root.failed
            text: "发送失败，请重试；若多次失败请重启应用"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 12
            color: "#F54A45"
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Rectangle {
                objectName: "denyButton"
                width: 64; height: 30; radius: 6
                color: "transparent"
                opacity: root.sending ? 0.4 : 1
                Text { anchors.centerIn: parent; text: "拒绝"; color: "#F54A45"; font.family: "Noto Sans CJK SC"; font.pixelSize: 13 }
                MouseArea { anchors.fill: parent; enabled: !root.sending; cursorShape: Qt.PointingHandCursor; onClicked: root.countdown.deny() }
            }
            Rectangle {
                objectName: "allowButton"
                width: 64; height: 30; radius: 6
                color: "#3F59FF"
                opacity: root.sending ? 0.4 : 1
                Text { anchors.centerIn: parent; text: "允许"; color: "white"; font.family: "Noto Sans CJK SC"; font.pixelSize: 13 }
                MouseArea { anchors.fill: parent; enabled: !root.sending; cursorShape: Qt.PointingHandCursor; onClicked: root.countdown.approve() }
            }
        }
    }
}
