import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Dorvane

// The confirmation of deleting a conversation or a case task and of replaying a conversation. "确认" answers
// true; "取消", the close button, Escape and a tap on the backdrop answer false.
//
//   ConfirmDialog { title: "…"; message: "…"; dialogWidth: 372; onAnswered: (confirmed) => … }
Popup {
    id: dialog
    objectName: "confirmDialog"
    property string title: ""
    property string message: ""
    property real dialogWidth: 372
    property int icon: 59097
    property color iconColor: "#FF7D00"
    property bool confirmed: false
    signal answered(bool confirmed)

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: dialogWidth
    contentHeight: 124
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    onClosed: answered(confirmed)

    function finish(value) {
        confirmed = value
        close()
    }

    background: DialogPanel {}
    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 24
            spacing: 12
            VmIcon {
                objectName: "confirmIcon"
                icon: dialog.icon
                size: 24
                color: dialog.iconColor
            }
            ShellText {
                objectName: "confirmTitle"
                Layout.fillWidth: true
                text: dialog.title
                font.pixelSize: 16
                font.weight: Font.Medium
            }
            DialogCloseButton {
                objectName: "confirmClose"
                onActivated: dialog.finish(false)
            }
        }
        ShellText {
            objectName: "confirmMessage"
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.leftMargin: 36
            text: dialog.message
            font.pixelSize: 14
            color: "#86909C"
            wrapMode: Text.Wrap
            maximumLineCount: 3
            lineHeight: 1.15
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            DialogActionButton {
                objectName: "confirmCancel"
                label: "取消"
                onActivated: dialog.finish(false)
            }
            DialogActionButton {
                objectName: "confirmAccept"
                label: "确认"
                primary: true
                onActivated: dialog.finish(true)
            }
        }
    }
}
