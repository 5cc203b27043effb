import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The home screen while nobody is signed in: a WeChat QR code beside a phone number with an SMS code.
// Rules and state live in the controller; this file binds and lays out.
Item {
    id: screen
    objectName: "loginScreen"

    required property LoginController controller

    // Windows at least this wide show the brand copy beside the card.
    readonly property int wideLayoutWidth: 1299
    readonly property bool wide: width >= wideLayoutWidth
    readonly property color accent: "#3A5BD9"
    readonly property color ink: "#1F2329"
    readonly property color muted: "#8F959E"
    readonly property color line: "#E4E7ED"

    Component.onCompleted: controller.start()

    Image {
        objectName: "loginBackground"
        anchors.fill: parent
        source: "assets/login_bg.png"
        fillMode: Image.PreserveAspectCrop
        smooth: true
        // Shown once a session: nothing to gain from keeping it in the picture cache after the screen goes.
        cache: false
    }

    RowLayout {
        anchors.centerIn: parent
        spacing: 80

        ColumnLayout {
            id: brand
            objectName: "brandCopy"
            visible: screen.wide
            spacing: 0
            Layout.preferredWidth: 400
            Layout.alignment: Qt.AlignVCenter

            RowLayout {
                spacing: 12
                Image {
                    objectName: "brandLogo"
                    source: "assets/logo.png"
                    sourceSize: Qt.size(88, 88)
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 44
                    smooth: true
                    mipmap: true
                    cache: false
                }
                Text {
                    objectName: "brandName"
                    text: "Dorvane"
                    color: screen.ink
                    font.pixelSize: 26
                    font.weight: Font.DemiBold
                }
            }
            Text {
                objectName: "brandHeadline"
                text: "Dorvane 让法律更简单"
                color: screen.ink
                font.pixelSize: 46
                font.weight: Font.Bold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 16
                wrapMode: Text.NoWrap
                Layout.topMargin: 28
                Layout.preferredWidth: 400
                Layout.preferredHeight: 64
                verticalAlignment: Text.AlignVCenter
            }
            Text {
                objectName: "brandTagline"
                text: "让Dorvane帮你快速翻遍法规，精准有据"
                color: "#4E5969"
                font.pixelSize: 18
                Layout.topMargin: 14
            }
        }

        Rectangle {
            id: card
            objectName: "loginCard"
            Layout.preferredWidth: 720
            Layout.preferredHeight: 410
            radius: 16
            color: "#FFFFFF"
            border.color: "#E9EDF5"

            // A soft shadow under the card, in two steps.
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.margins: -6
                anchors.topMargin: 2
                radius: card.radius + 6
                color: "#0A3A5BD9"
            }
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.margins: -2
                anchors.topMargin: 1
                radius: card.radius + 2
                color: "#0F3A5BD9"
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 40
                anchors.bottomMargin: 28
                spacing: 0

                RowLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    QrPanel {
                        controller: screen.controller
                        Layout.preferredWidth: 270
                        Layout.fillHeight: true
                    }

                    Rectangle {
                        objectName: "panelDivider"
                        Layout.preferredWidth: 1
                        Layout.fillHeight: true
                        Layout.topMargin: 16
                        Layout.bottomMargin: 16
                        color: screen.line
                    }

                    PhoneLoginPanel {
                        controller: screen.controller
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.leftMargin: 40
                    }
                }

                Row {
                    objectName: "agreementRow"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 20
                    spacing: 6

                    Rectangle {
                        objectName: "agreementCheck"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        radius: 8
                        color: screen.controller.agreementAccepted ? screen.accent : "#FFFFFF"
                        border.color: screen.controller.agreementAccepted ? screen.accent : "#C9CDD4"
                        LineIcon {
                            anchors.fill: parent
                            anchors.margins: 1
                            kind: "tick"
                            color: "#FFFFFF"
                            lineWidth: 2.6
                            visible: screen.controller.agreementAccepted
                        }
                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -6
                            cursorShape: Qt.PointingHandCursor
                            onClicked: screen.controller.toggleAgreement()
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "已阅读并同意"
                        color: screen.muted
                        font.pixelSize: 13
                        MouseArea {
                            anchors.fill: parent
                            onClicked: screen.controller.toggleAgreement()
                        }
                    }
                    Text {
                        objectName: "agreementLink"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "《Dorvane用户协议》"
                        color: screen.accent
                        font.pixelSize: 13
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: screen.controller.openUserAgreement()
                        }
                    }
                }
            }
        }
    }
}
