import QtQuick
import Dorvane

// The member centre's page until it arrives: a full page over the main window with a way back.
Rectangle {
    id: page
    objectName: "memberPage"
    signal closed()
    color: "#FFFFFF"
    MouseArea { anchors.fill: parent }
    ShellText {
        anchors.centerIn: parent
        text: "会员中心"
        font.pixelSize: 18
        color: "#86909C"
    }
    DialogCloseButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        tooltip: "关闭"
        onActivated: page.closed()
    }
}
