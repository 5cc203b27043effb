import QtQuick

// Where the case group goes once the cases arrive.
Item {
    height: 34
    ShellText {
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: "案件"
        font.pixelSize: 13
        color: "#86909C"
    }
}
