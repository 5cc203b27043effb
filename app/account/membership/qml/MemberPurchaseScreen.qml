import QtQuick
import Dorvane

// The member purchase page, opened as a full page above the main window (from the points notice of a
// non-member). The least form: the page with its title and a way back; the purchase plans fill it later.
// `closed` asks the opener to remove the page.
Rectangle {
    id: page
    objectName: "memberPurchaseScreen"
    signal closed()
    color: "#FFFFFF"

    // Nothing under the page reacts while it shows.
    MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
    Keys.onEscapePressed: page.closed()
    Component.onCompleted: forceActiveFocus()

    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "开通 Dorvane 会员"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 24
            font.bold: true
            color: "#1F2329"
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "会员每月自动发放积分礼包"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
            color: "#86909C"
        }
    }

    Rectangle {
        objectName: "memberPurchaseClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        width: 32
        height: 32
        radius: 8
        color: closeArea.containsMouse ? "#F2F3F5" : "transparent"
        VmIcon { anchors.centerIn: parent; icon: 59105; size: 16; color: "#4E5969" }
        MouseArea {
            id: closeArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: page.closed()
        }
    }
}
