import QtQuick

// The case destination with no case selected: a short line and the button that creates a case.
Rectangle {
    id: root
    objectName: "emptyCaseGuide"
    signal createCaseRequested()
    color: "white"
    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            text: "还没有选择案件任务"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 16
            color: "#1F2329"
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Rectangle {
            objectName: "createCaseButton"
            width: 120; height: 36; radius: 8
            color: "#3F59FF"
            anchors.horizontalCenter: parent.horizontalCenter
            Text { anchors.centerIn: parent; text: "新建案件"; color: "white"; font.family: "Noto Sans CJK SC"; font.pixelSize: 14 }
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.createCaseRequested() }
        }
    }
}
