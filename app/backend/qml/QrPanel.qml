import QtQuick
import QtQuick.Layouts
import Dorvane

// The QR half of the login card: the code, or what stands in its place while it loads, failed, expired, was
// scanned or cancelled.
Item {
    id: panel
    required property LoginController controller

    readonly property color ink: "#1F2329"
    readonly property color accent: "#3A5BD9"
    readonly property bool imageFailed: qrImage.status === Image.Error

    ColumnLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        spacing: 24

        Text {
            objectName: "qrTitle"
            Layout.alignment: Qt.AlignHCenter
            text: "微信扫码登录"
            color: panel.ink
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }

        Rectangle {
            id: codeArea
            objectName: "qrCodeArea"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 210
            Layout.preferredHeight: 210
            radius: 10
            color: "#FFFFFF"
            border.color: "#E4E7ED"

            Spinner {
                objectName: "qrSpinner"
                anchors.centerIn: parent
                width: 32
                height: 32
                visible: panel.controller.qrLoading
            }

            // No address: the code could not be requested.
            Item {
                objectName: "qrRetry"
                anchors.fill: parent
                visible: !panel.controller.qrLoading && panel.controller.qrImageUrl === ""
                Column {
                    anchors.centerIn: parent
                    spacing: 8
                    LineIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 28
                        height: 28
                        kind: "refresh"
                        color: "#8F959E"
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "二维码加载失败"
                        color: "#4E5969"
                        font.pixelSize: 14
                    }
                    Text {
                        objectName: "qrRetryLink"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "点击重试"
                        color: panel.accent
                        font.pixelSize: 14
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: panel.controller.reloadQrCode()
                }
            }

            Image {
                id: qrImage
                objectName: "qrImage"
                anchors.fill: parent
                anchors.margins: 10
                visible: !panel.controller.qrLoading && panel.controller.qrImageUrl !== "" && !panel.imageFailed
                source: panel.controller.qrLoading ? "" : panel.controller.qrImageUrl
                fillMode: Image.PreserveAspectFit
                smooth: false
                cache: false
            }

            Text {
                objectName: "qrImageFailed"
                anchors.centerIn: parent
                visible: !panel.controller.qrLoading && panel.controller.qrImageUrl !== "" && panel.imageFailed
                text: "二维码加载失败"
                color: "#4E5969"
                font.pixelSize: 14
            }

            // Expired: a dark layer asking for a fresh code.
            Rectangle {
                objectName: "qrExpiredLayer"
                anchors.fill: parent
                visible: qrImage.visible && panel.controller.qrExpired
                radius: codeArea.radius
                color: "#E61F2329"
                Column {
                    anchors.centerIn: parent
                    spacing: 10
                    LineIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 32
                        height: 32
                        kind: "refresh"
                        color: "#FFFFFF"
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "请刷新重试"
                        color: "#FFFFFF"
                        font.pixelSize: 15
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: panel.controller.reloadQrCode()
                }
            }

            // Scanned ("2") or cancelled ("3") on the phone.
            Rectangle {
                objectName: "qrStatusLayer"
                anchors.fill: parent
                visible: qrImage.visible && !panel.controller.qrExpired && panel.controller.qrStatusText !== ""
                radius: codeArea.radius
                color: "#E61F2329"
                Column {
                    anchors.centerIn: parent
                    spacing: 10
                    LineIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 32
                        height: 32
                        kind: panel.controller.qrStatus === "3" ? "alert" : "check"
                        color: "#FFFFFF"
                        visible: !panel.controller.qrLoggingIn
                    }
                    Spinner {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 28
                        height: 28
                        color: "#FFFFFF"
                        visible: panel.controller.qrLoggingIn
                    }
                    Text {
                        objectName: "qrStatusText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: panel.controller.qrStatusText
                        color: "#FFFFFF"
                        font.pixelSize: 15
                    }
                    Text {
                        objectName: "qrRefreshLink"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: panel.controller.qrStatus === "3"
                        text: "点击刷新"
                        color: "#9DB4FF"
                        font.pixelSize: 14
                        font.underline: true
                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -8
                            cursorShape: Qt.PointingHandCursor
                            onClicked: panel.controller.reloadQrCode()
                        }
                    }
                }
            }
        }
    }
}
