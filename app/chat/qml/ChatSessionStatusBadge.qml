import QtQuick
import Dorvane

// The mark at the end of a session row: a turning loader while streaming, a blue dot when unread, a red mark
// on an unread failure. status: "none", "streaming", "unread", "error".
Item {
    id: root
    objectName: "sessionStatusBadge"
    property string status: "none"
    width: status === "none" ? 0 : 24
    height: status === "none" ? 0 : 24

    VmIcon {
        id: loader
        objectName: "badgeLoading"
        anchors.centerIn: parent
        visible: root.status === "streaming"
        icon: 59101
        size: 16
        color: "#3F59FF"
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 900; loops: Animation.Infinite
            running: root.status === "streaming"
        }
    }
    Rectangle {
        objectName: "badgeUnread"
        anchors.centerIn: parent
        visible: root.status === "unread"
        width: 8; height: 8; radius: 4
        color: "#3F59FF"
    }
    Rectangle {
        objectName: "badgeError"
        anchors.centerIn: parent
        visible: root.status === "error"
        width: 14; height: 14; radius: 7
        color: "#F54A45"
        Text { anchors.centerIn: parent; text: "!"; color: "white"; font.pixelSize: 10; font.bold: true }
    }
}
