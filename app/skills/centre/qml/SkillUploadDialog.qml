import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Dorvane

// "上传技能": a drop zone that also opens the file-open panel, and what a skill file must hold. A drop or a picked
// file answers the controller, which closes the dialog (uploadDialogClosing); the close button, Escape and a tap
// outside close it without a selection.
Popup {
    id: dialog
    objectName: "skillUploadDialog"
    property SkillCentreController controller: null
    readonly property bool dragging: dropArea.containsDrag

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 420
    modal: true
    dim: true
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    // However it closes, the controller hears of it (a second answer after a selection is ignored).
    onClosed: if (controller) controller.dismissUpload()

    Connections {
        target: dialog.controller
        function onUploadDialogClosing() { dialog.close() }
    }

    background: DialogPanel {}
    contentItem: ColumnLayout {
        spacing: 16
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "skillUploadTitle"
                Layout.fillWidth: true
                text: "上传技能"
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 18
                font.weight: Font.Medium
                color: "#1F2329"
            }
            DialogCloseButton {
                objectName: "skillUploadClose"
                tooltip: "关闭"
                onActivated: dialog.close()
            }
        }
        Rectangle {
            id: zone
            objectName: "skillUploadDropZone"
            Layout.fillWidth: true
            Layout.preferredHeight: 140
            radius: 10
            color: dialog.dragging ? "#EEF1FF" : "#FAFBFC"
            border.color: dialog.dragging ? "#3F59FF" : "#C9CDD4"
            border.width: 1
            Behavior on color { ColorAnimation { duration: 150 } }
            Behavior on border.color { ColorAnimation { duration: 150 } }
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 10
                VmIcon {
                    Layout.alignment: Qt.AlignHCenter
                    icon: 59115
                    size: 30
                    color: dialog.dragging ? "#3F59FF" : "#86909C"
                    Behavior on color { ColorAnimation { duration: 150 } }
                }
                Text {
                    objectName: "skillUploadZoneText"
                    Layout.alignment: Qt.AlignHCenter
                    text: "拖拽文件或点击上传"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    color: dialog.dragging ? "#3F59FF" : "#86909C"
                    Behavior on color { ColorAnimation { duration: 150 } }
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: if (dialog.controller && !dialog.controller.uploadPicking) dialog.controller.pickUploadFile()
            }
            DropArea {
                id: dropArea
                anchors.fill: parent
                onDropped: (drop) => {
                    if (dialog.controller) dialog.controller.dropUploadItems(drop.urls)
                    drop.accept()
                }
            }
        }
        Text {
            text: "文件要求"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
            font.weight: Font.Medium
            color: "#1F2329"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            SkillBulletItem { Layout.fillWidth: true; text: "文件夹或者 .zip 需要包含 SKILL.md 文件" }
            SkillBulletItem { Layout.fillWidth: true; text: ".md 文件需包含 YAML 格式的技能名称和描述" }
        }
    }
}
