import QtQuick
import QtQuick.Controls
import Dorvane

// The feedback dialog in its least form: the content field prefilled, "提交" hands the trimmed, non-blank text
// to `submitHandler` and closes; a tap outside closes it.
Popup {
    id: dialog
    objectName: "feedbackDialog"
    property string prefillContent
    property string workspaceDir
    property var submitHandler: null

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20
    background: Rectangle { color: "white"; radius: 12 }
    onClosed: destroy()

    contentItem: Column {
        spacing: 12
        Text {
            text: "提交反馈"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: "#1D2939"
        }
        ScrollView {
            width: parent.width
            height: 160
            TextArea {
                id: field
                objectName: "feedbackField"
                text: dialog.prefillContent
                wrapMode: TextArea.Wrap
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 13
                background: Rectangle { border.color: "#D0D5DD"; radius: 6 }
            }
        }
        Button {
            objectName: "feedbackSubmit"
            anchors.right: parent.right
            text: "提交"
            enabled: field.text.trim().length > 0
            onClicked: {
                const feedback = field.text.trim()
                if (dialog.submitHandler) dialog.submitHandler(feedback)
                dialog.close()
            }
        }
    }
}
