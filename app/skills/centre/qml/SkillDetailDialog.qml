import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Dorvane

// One skill's SKILL.md-style content in a modal dialog: its title followed by " Skill", the description, source
// and version chips and the rendered body, whose code blocks can be copied. What the data leaves empty is read
// from the markdown's front matter (SkillDetailContent). `closed` tells the caller that it has gone.
//
//   SkillDetailDialog { id: skillDialog }
//   skillDialog.show({key: "k", name: "合同审查", description: "", markdown: text, source: "", version: "1.0.0"})
Popup {
    id: dialog
    objectName: "skillDetailDialog"

    // {key, name, description, markdown, source, version}
    property var dialogData: ({})
    readonly property var content: SkillDetailContent.of(dialogData)

    function show(data) {
        dialogData = data
        open()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(740, (parent ? parent.width : 804) - 64)
    height: Math.min(760, (parent ? parent.height : 808) - 48)
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Item {}

    contentItem: DialogPanel {
        radius: 16
        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 24
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Text {
                    objectName: "skillDetailDialogTitle"
                    Layout.fillWidth: true
                    text: dialog.content.heading
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 22
                    font.bold: true
                    color: "#1F2329"
                }
                DialogCloseButton {
                    objectName: "skillDetailDialogClose"
                    tooltip: "关闭"
                    onActivated: dialog.close()
                }
            }
            Text {
                objectName: "skillDetailDialogDescription"
                Layout.fillWidth: true
                visible: dialog.content.description !== ""
                text: dialog.content.description
                wrapMode: Text.Wrap
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 14
                lineHeight: 1.5
                color: "#4E5969"
            }
            Flow {
                Layout.fillWidth: true
                visible: dialog.content.source !== "" || dialog.content.version !== ""
                spacing: 8
                SkillMetaChip {
                    objectName: "skillDetailDialogSource"
                    visible: dialog.content.source !== ""
                    icon: 59079
                    text: dialog.content.source
                }
                SkillMetaChip {
                    objectName: "skillDetailDialogVersion"
                    visible: dialog.content.version !== ""
                    text: dialog.content.version
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 10
                color: "white"
                border.color: "#E5E6EB"
                border.width: 1
                clip: true
                Flickable {
                    id: bodyScroll
                    objectName: "skillDetailDialogBody"
                    anchors.fill: parent
                    anchors.margins: 1
                    contentWidth: width
                    contentHeight: markdown.height + 32
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                    MarkdownView {
                        id: markdown
                        objectName: "skillDetailDialogMarkdown"
                        x: 16
                        y: 16
                        width: bodyScroll.width - 40
                        height: implicitHeight
                        text: dialog.content.body
                        style: SkillMarkdownStyle {
                            codeCaption: "code"
                            codeCopyLabel: "复制"
                            codeCopyTrimsEnd: true
                        }
                    }
                }
            }
        }
    }
}
