import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Dorvane

// "意见反馈" until the feedback dialog arrives.
Popup {
    id: dialog
    objectName: "feedbackDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 360
    height: 160
    modal: true
    dim: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    background: DialogPanel {}
    contentItem: Item {
        ShellText {
            anchors.centerIn: parent
            text: "意见反馈"
            font.pixelSize: 16
        }
        DialogCloseButton {
            anchors.top: parent.top
            anchors.right: parent.right
            tooltip: "关闭"
            onActivated: dialog.close()
        }
    }
}
