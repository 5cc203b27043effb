import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Dorvane

// Asks before a skill's folder is removed: "卸载" answers yes, "取消" and any other way of closing answer no.
Popup {
    id: dialog
    objectName: "skillUninstallConfirm"
    property string title: ""
    property string message: ""
    property bool confirmed: false
    signal answered(bool confirmed)

    function ask(title, message) {
        dialog.title = title
        dialog.message = message
        confirmed = false
        open()
    }
    function finish(value) {
        confirmed = value
        close()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 400
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    onClosed: answered(confirmed)

    background: DialogPanel {}
    contentItem: ColumnLayout {
        spacing: 16
        Text {
            objectName: "skillUninstallTitle"
            text: dialog.title
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 17
            font.weight: Font.Medium
            color: "#1F2329"
        }
        Text {
            objectName: "skillUninstallMessage"
            Layout.fillWidth: true
            text: dialog.message
            wrapMode: Text.Wrap
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
            lineHeight: 1.5
            color: "#4E5969"
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 12
            SkillTextButton {
                objectName: "skillUninstallCancel"
                text: "取消"
                onClicked: dialog.finish(false)
            }
            SkillTextButton {
                objectName: "skillUninstallConfirmButton"
                text: "卸载"
                filled: true
                fill: "#F53F3F"
                textColor: "white"
                onClicked: dialog.finish(true)
            }
        }
    }
}
