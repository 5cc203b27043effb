import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Dorvane

// "联系我们": the customer service's QR code (of the build's contact address) and its caption; "二维码加载失败"
// stands in for a code that cannot be drawn.
Popup {
    id: dialog
    objectName: "contactDialog"
    property string address: ContactAddress.text

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 320
    height: 320
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }

    background: DialogPanel {}
    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 14
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 210
                height: 210
                radius: 8
                border.width: 1
                border.color: "#E5E6EB"
                QrCodeItem {
                    id: code
                    objectName: "contactImage"
                    anchors.fill: parent
                    anchors.margins: 6
                    text: dialog.address
                    visible: valid
                }
                ShellText {
                    objectName: "contactImageMissing"
                    anchors.centerIn: parent
                    visible: !code.valid
                    text: "二维码加载失败"
                    font.pixelSize: 12
                    color: "#86909C"
                }
            }
            ShellText {
                objectName: "contactCaption"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "微信扫码，获取专属客服"
                font.pixelSize: 14
            }
        }
        DialogCloseButton {
            objectName: "contactClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 12
            tooltip: "关闭"
            onActivated: dialog.close()
        }
    }
}
