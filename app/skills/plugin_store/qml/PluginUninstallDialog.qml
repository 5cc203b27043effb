import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Dorvane

// The question before an uninstall: "取消" answers no, the red "卸载" yes; closing it any other way answers no.
Popup {
    id: dialog
    objectName: "uninstallDialog"
    property string title: ""
    property string message: ""
    property bool confirmed: false
    signal answered(bool confirmed)

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 400
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    onOpened: confirmed = false
    onClosed: answered(confirmed)

    function finish(value) {
        confirmed = value
        close()
    }

    background: DialogPanel {}
    contentItem: Column {
        spacing: 16
        PluginText {
            objectName: "uninstallTitle"
            text: dialog.title
            font.pixelSize: 16
            font.weight: Font.Medium
        }
        PluginText {
            objectName: "uninstallMessage"
            width: dialog.availableWidth
            text: dialog.message
            wrapMode: Text.Wrap
            maximumLineCount: 4
            color: "#3D4452"
        }
        Row {
            anchors.right: parent.right
            spacing: 12
            Repeater {
                model: [{ text: "取消", value: false }, { text: "卸载", value: true }]
                Rectangle {
                    objectName: modelData.value ? "uninstallConfirm" : "uninstallCancel"
                    required property var modelData
                    width: 72
                    height: 32
                    radius: 6
                    color: buttonHover.hovered ? "#F5F6F8" : "white"
                    border.color: "#D0D5DD"
                    PluginText {
                        anchors.centerIn: parent
                        text: modelData.text
                        color: modelData.value ? "#E5484D" : "#1F2329"
                    }
                    HoverHandler { id: buttonHover }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: dialog.finish(modelData.value)
                    }
                }
            }
        }
    }
}
