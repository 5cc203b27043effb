import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Dorvane

// The QR-code payment of one package: the pay way, then the placeholder with the agreement and "同意并支付",
// then the order's QR code and its status line. Modal: only the close button (or a paid order) closes it; the
// view goes when its controller closes. It takes the keys while it is open, so the page's Escape cannot close the
// page (and the dialog with it) under it.
Popup {
    id: dialog
    objectName: "paymentDialog"
    required property PaymentDialogController controller

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 360
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    focus: true
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }
    onClosed: dialog.destroy()

    Connections {
        target: dialog.controller
        function onClosed() { dialog.close() }
    }

    background: DialogPanel {}
    contentItem: Column {
        spacing: 0
        bottomPadding: 24

        Item {
            width: dialog.width
            height: 60
            MemberText {
                objectName: "paymentTitle"
                anchors.centerIn: parent
                text: dialog.controller.title
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            DialogCloseButton {
                objectName: "paymentClose"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                tooltip: "关闭"
                onActivated: dialog.controller.close()
            }
        }

        Rectangle {
            x: 24
            width: dialog.width - 48
            height: 40
            radius: 8
            color: "#F2F3F5"
            Row {
                anchors.fill: parent
                anchors.margins: 4
                PayWayTab {
                    objectName: "payWayAlipay"
                    width: parent.width / 2
                    height: parent.height
                    label: "支付宝支付"
                    imageSource: "assets/ali_icon.png"
                    fallbackIcon: 59094
                    fallbackColor: "#08A0E9"
                    selected: dialog.controller.payWay === "ALIPAY"
                    onActivated: dialog.controller.switchPayWay("ALIPAY")
                }
                PayWayTab {
                    objectName: "payWayWechat"
                    width: parent.width / 2
                    height: parent.height
                    label: "微信支付"
                    imageSource: "assets/wx_icon.png"
                    fallbackIcon: 59099
                    fallbackColor: "#00C800"
                    selected: dialog.controller.payWay === "WECHAT"
                    onActivated: dialog.controller.switchPayWay("WECHAT")
                }
            }
        }

        Item { width: 1; height: 20 }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 240
            height: 240

            // Before an order: a faint QR picture behind the agreement and the button.
            Item {
                objectName: "paymentPlaceholder"
                anchors.fill: parent
                visible: dialog.controller.qrCode === ""
                QrCodeItem {
                    anchors.fill: parent
                    opacity: 0.08
                    text: "Dorvane"
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 10
                    MemberText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "支付前请阅读"
                        font.pixelSize: 13
                        color: "#4E5969"
                    }
                    MemberText {
                        objectName: "paymentAgreementLink"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "《Dorvane 用户付费协议》"
                        font.pixelSize: 13
                        color: "#3F5BF6"
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: dialog.controller.openAgreement()
                        }
                    }
                    Item { width: 1; height: 4 }
                    Rectangle {
                        objectName: "paymentCreateButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 120
                        height: 36
                        radius: 6
                        color: dialog.controller.creating ? "#A7B4FA" : "#3F5BF6"
                        MemberText {
                            objectName: "paymentCreateLabel"
                            anchors.centerIn: parent
                            text: dialog.controller.creating ? "创建中..." : "同意并支付"
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: "#FFFFFF"
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: !dialog.controller.creating
                            cursorShape: dialog.controller.creating ? Qt.ArrowCursor : Qt.PointingHandCursor
                            onClicked: dialog.controller.requestCreateOrder()
                        }
                    }
                }
            }

            // The order's QR code on white inside a light grey rounded box.
            Rectangle {
                objectName: "paymentQrBox"
                anchors.fill: parent
                visible: dialog.controller.qrCode !== ""
                radius: 12
                color: "#F2F3F5"
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 8
                    radius: 6
                    color: "#FFFFFF"
                    QrCodeItem {
                        objectName: "paymentQrCode"
                        anchors.fill: parent
                        anchors.margins: 12
                        text: dialog.controller.qrCode
                    }
                }
            }
        }

        Item { width: 1; height: 14 }

        MemberText {
            objectName: "paymentStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            // Its line is kept before the order too, so the dialog does not change height when the code shows.
            opacity: dialog.controller.qrCode !== "" ? 1 : 0
            text: dialog.controller.statusText
            font.pixelSize: 14
            color: dialog.controller.statusIsFailure ? "#F53F3F" : "#86909C"
        }
    }
}
