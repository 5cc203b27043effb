import QtQuick
import Dorvane

// A detail view whose request failed: an orange error icon, the grey message and an outlined "重试" button that
// emits retry() once per tap, centred in the space given.
Item {
    id: root
    objectName: "resultCardDetailError"
    property string message: ""
    signal retry()

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight + 32

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 12

        VmIcon {
            objectName: "resultCardDetailErrorIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            icon: 59097
            size: 40
            color: "#FF7D00"
        }
        Text {
            objectName: "resultCardDetailErrorMessage"
            width: Math.min(implicitWidth, Math.max(0, root.width - 32))
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.message
            color: "#86909C"
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Rectangle {
            id: retryButton
            objectName: "resultCardDetailRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: Math.max(72, retryText.implicitWidth + 32)
            implicitHeight: 32
            width: implicitWidth
            height: implicitHeight
            radius: 6
            color: retryMouse.containsMouse ? "#F7F8FA" : "#FFFFFF"
            border.width: 1
            border.color: "#DCDFE6"

            Text {
                id: retryText
                anchors.centerIn: parent
                text: "重试"
                color: "#1F2329"
                font.pixelSize: 13
            }
            MouseArea {
                id: retryMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.retry()
            }
        }
    }
}
