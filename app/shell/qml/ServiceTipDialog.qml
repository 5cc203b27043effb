import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Dorvane

// The notice that the user's points are used up. Its one button closes it and then, when `hasUpgrade`, emits
// `upgradeRequested` (the chat screen opens the member purchase page for non-members only).
//
//   ServiceTipDialog { type: ServiceTipDialog.NonMemberInsufficientPoints; hasUpgrade: true }
Popup {
    id: dialog
    objectName: "serviceTipDialog"
    enum TipType { MemberInsufficientPoints, NonMemberInsufficientPoints }
    property int type: ServiceTipDialog.MemberInsufficientPoints
    property bool hasUpgrade: false
    signal upgradeRequested()

    readonly property bool member: type === ServiceTipDialog.MemberInsufficientPoints

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 48 : 400)
    modal: true
    dim: true
    padding: 28
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }

    background: DialogPanel {
        color: "transparent"
        Rectangle {
            anchors.fill: parent
            radius: 12
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#E9EEFB" }
                GradientStop { position: 1.0; color: "#F8F9FC" }
            }
        }
    }
    contentItem: ColumnLayout {
        spacing: 0
        ShellText {
            objectName: "tipGreeting"
            text: "尊敬的用户："
            font.pixelSize: 17
            font.bold: true
        }
        ShellText {
            objectName: "tipBody"
            Layout.topMargin: 12
            Layout.fillWidth: true
            text: dialog.member
                  ? "您的会员积分余额不足。会员积分按月度礼包自动发放，请等待下次发放或通过签到、邀请好友等方式获取积分。"
                  : "您的积分余额不足。如需继续Dorvane服务，请升级Dorvane会员，即可获取更多积分。"
            font.pixelSize: 14
            color: "#4E5969"
            wrapMode: Text.Wrap
            maximumLineCount: 6
            elide: Text.ElideNone
            lineHeight: 1.3
        }
        DialogActionButton {
            objectName: "tipButton"
            Layout.topMargin: 22
            Layout.alignment: Qt.AlignRight
            label: dialog.member ? "知道了" : "立即升级"
            primary: true
            onActivated: {
                dialog.close()
                if (dialog.hasUpgrade)
                    dialog.upgradeRequested()
            }
        }
    }
}
