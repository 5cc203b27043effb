import QtQuick
import Dorvane

// The chat destinations until the chat workspace host arrives: which conversation would be shown.
Rectangle {
    id: workspace
    property int currentItem: 1
    color: "#F7F8FA"
    Column {
        anchors.centerIn: parent
        spacing: 10
        VmIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: workspace.currentItem === 0 ? 59059 : 59053
            size: 40
            color: "#C9CDD4"
        }
        ShellText {
            objectName: "chatWorkspaceTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: workspace.currentItem === 0 ? "案件任务" : "新对话"
            font.pixelSize: 18
            color: "#86909C"
        }
    }
}
