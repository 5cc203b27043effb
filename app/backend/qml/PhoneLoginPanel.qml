import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The phone half of the login card: number, SMS code with its send action, and the login button.
Item {
    id: panel
    required property LoginController controller

    readonly property color ink: "#1F2329"
    readonly property color accent: "#3A5BD9"

    component LoginField: TextField {
        id: field
        Layout.fillWidth: true
        Layout.preferredHeight: 46
        leftPadding: 14
        font.pixelSize: 15
        color: panel.ink
        placeholderTextColor: "#A9AEB8"
        selectByMouse: true
        background: Rectangle {
            radius: 8
            color: "#F7F8FA"
            border.width: field.activeFocus ? 1.5 : 1
            border.color: field.activeFocus ? panel.accent : "#E4E7ED"
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 0

        Text {
            objectName: "phoneTitle"
            text: "手机号快捷登录"
            color: panel.ink
            font.pixelSize: 20
            font.weight: Font.DemiBold
            Layout.bottomMargin: 28
        }

        LoginField {
            id: phoneInput
            objectName: "phoneInput"
            placeholderText: "请输入您的手机号"
            maximumLength: 11
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        }

        LoginField {
            id: codeInput
            objectName: "codeInput"
            Layout.topMargin: 16
            placeholderText: "请输入验证码"
            maximumLength: 6
            rightPadding: sendAction.width + 28
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }

            Text {
                id: sendAction
                objectName: "sendCodeButton"
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: panel.controller.sendCodeText
                color: panel.controller.sendCodeEnabled ? panel.accent : "#A9AEB8"
                font.pixelSize: 14
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    enabled: panel.controller.sendCodeEnabled
                    cursorShape: panel.controller.sendCodeEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: panel.controller.sendCode(phoneInput.text)
                }
            }
        }

        Button {
            id: loginButton
            objectName: "loginButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 46
            Layout.topMargin: 28
            enabled: !panel.controller.phoneLoggingIn
            onClicked: panel.controller.loginWithPhone(phoneInput.text, codeInput.text)
            contentItem: Item {
                Text {
                    anchors.centerIn: parent
                    visible: !panel.controller.phoneLoggingIn
                    text: "登录"
                    color: "#FFFFFF"
                    font.pixelSize: 16
                    font.weight: Font.Medium
                }
                Spinner {
                    objectName: "loginSpinner"
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    color: "#FFFFFF"
                    visible: panel.controller.phoneLoggingIn
                }
            }
            background: Rectangle {
                radius: 8
                color: loginButton.down ? "#2F4BB8" : (panel.controller.phoneLoggingIn ? "#6F86E4" : panel.accent)
            }
        }
    }
}
