import QtQuick
import Dorvane

// The welcome block of a new conversation: the logo and title, the subtitle under them.
Column {
    objectName: "welcomePlaceholder"
    spacing: 12

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        VmIcon { icon: 59102; size: 40; color: "#3F59FF"; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "welcomeTitle"
            text: "Dorvane Agent 让法律更简单"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 32
            font.bold: true
            color: "#1F2329"
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Text {
        objectName: "welcomeSubtitle"
        anchors.horizontalCenter: parent.horizontalCenter
        text: "与 Dorvane 助手进行实时对话"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 16
        color: "#646A73"
    }
}
