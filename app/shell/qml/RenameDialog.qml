import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Dorvane

// Renaming a conversation. The field starts with the current name selected; "确认" and Enter hand back the
// trimmed text, and do nothing while it is blank (the border turns red). `answered` carries the text, or
// undefined when dismissed.
Popup {
    id: dialog
    objectName: "renameDialog"
    property string initialText: ""
    property var result: undefined
    signal answered(var name)

    readonly property bool blank: field.text.trim() === ""

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 411
    contentHeight: 160
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }
    onClosed: answered(result)

    function submit() {
        const name = field.text.trim()
        if (name === "")
            return
        result = name
        close()
    }

    background: DialogPanel {}
    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 24
            ShellText {
                objectName: "renameTitle"
                Layout.fillWidth: true
                text: "重命名聊天"
                font.pixelSize: 16
                font.weight: Font.Medium
            }
            DialogCloseButton {
                objectName: "renameClose"
                onActivated: dialog.close()
            }
        }
        ShellText {
            objectName: "renameSubtitle"
            Layout.topMargin: 4
            text: "保持简短且易于识别"
            font.pixelSize: 12
            color: "#86909C"
        }
        Rectangle {
            objectName: "renameFieldBox"
            Layout.topMargin: 20
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            radius: 6
            border.width: 1
            border.color: dialog.blank ? "#F53F3F" : (field.activeFocus ? "#3F59FF" : Qt.rgba(0, 0, 0, 0.15))
            Behavior on border.color { ColorAnimation { duration: 120 } }
            TextField {
                id: field
                objectName: "renameField"
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                text: dialog.initialText
                placeholderText: "请添加标题..."
                placeholderTextColor: "#C9CDD4"
                maximumLength: 64
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 14
                color: "#1F2329"
                selectByMouse: true
                selectionColor: "#C7D0FF"
                selectedTextColor: "#1F2329"
                background: null
                verticalAlignment: TextInput.AlignVCenter
                leftPadding: 0
                rightPadding: 0
                onAccepted: dialog.submit()
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            DialogActionButton {
                objectName: "renameCancel"
                label: "取消"
                onActivated: dialog.close()
            }
            DialogActionButton {
                objectName: "renameAccept"
                label: "确认"
                primary: true
                onActivated: dialog.submit()
            }
        }
    }
}
