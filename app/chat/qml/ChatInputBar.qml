import QtQuick
import QtQuick.Controls
import Dorvane

// The message composer. Its rules live in `composer` (a ChatComposer); this view shows its text, chips and
// buttons and hands key presses to it. `leading` and `trailing` hold the configuration chips.
Item {
    id: root
    objectName: "chatInputBar"
    property var composer: null
    property bool isDraft: false
    property bool enableDropTarget: true
    property real bottomPadding: 16
    property real sidePadding: 24
    property Component leading: null
    property Component trailing: null

    readonly property bool busy: composer ? composer.isBusy : false
    readonly property bool replaying: composer ? composer.replaying : false
    property bool dragging: false

    implicitHeight: card.height + (isDraft ? 0 : bottomPadding)

    function focusText() { field.forceActiveFocus() }

    Rectangle {
        id: card
        objectName: "composerCard"
        width: Math.min(768, root.width - (root.isDraft ? 0 : 2 * root.sidePadding))
        anchors.horizontalCenter: parent.horizontalCenter
        height: Math.max(112, column.implicitHeight + 16)
        radius: 16
        color: "white"
        border.color: root.dragging ? "#3F59FF" : (field.activeFocus ? "#3F59FF" : "#DEE0E3")
        border.width: root.dragging ? 2 : 1

        Column {
            id: column
            x: 12
            y: 8
            width: parent.width - 24
            spacing: 6

            Flow {
                objectName: "attachmentChips"
                width: parent.width
                spacing: 8
                visible: root.composer && root.composer.attachments.length > 0
                Repeater {
                    model: root.composer ? root.composer.attachments : []
                    delegate: ChatInlineAttachmentChip {
                        required property int index
                        required property string modelData
                        path: modelData
                        iconName: ChatAttachments.iconName(modelData)
                        isImage: ChatAttachments.isImage(modelData)
                        removable: !root.busy
                        onRemoveRequested: root.composer.removeAttachmentAt(index)
                    }
                }
            }

            ScrollView {
                width: parent.width
                height: Math.min(Math.max(field.implicitHeight, 44), 180)
                ScrollBar.vertical.policy: field.implicitHeight > 180 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                TextArea {
                    id: field
                    objectName: "composerField"
                    text: root.composer ? root.composer.text : ""
                    wrapMode: TextEdit.Wrap
                    placeholderText: root.composer ? root.composer.placeholder : "输入消息...（Enter 发送，Shift+Enter 换行）"
                    placeholderTextColor: "#A6ABB3"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    color: "#1F2329"
                    background: null
                    leftPadding: 0
                    rightPadding: 0
                    onTextChanged: if (root.composer && text !== root.composer.text && preeditText.length === 0) root.composer.setText(text)
                    Keys.onPressed: function(event) {
                        if (root.composer) event.accepted = root.composer.handleKey(event.key, event.modifiers, event.isAutoRepeat,
                                preeditText.length > 0, selectionStart, selectionEnd)
                    }
                    Connections {
                        target: root.composer
                        function onCaretRequested(position) { field.cursorPosition = position }
                        function onInputChanged() {
                            if (field.text !== root.composer.text) {
                                field.text = root.composer.text
                                field.cursorPosition = field.length
                            }
                        }
                    }
                }
            }

            Item {
                objectName: "composerToolbar"
                width: parent.width
                height: 36
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    ToolButtonIcon {
                        id: attachButton
                        objectName: "attachButton"
                        icon: 59081
                        tip: root.composer ? root.composer.attachTooltip : "添加文件或文件夹"
                        enabled: root.composer ? root.composer.canAddAttachments : false
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: {
                            attachMenu.active = true
                            attachMenu.item.open()
                        }
                        // Made at the first click: a kept conversation carries no menu it has never opened.
                        Loader {
                            id: attachMenu
                            active: false
                            sourceComponent: Menu {
                                objectName: "attachMenu"
                                parent: attachButton
                                y: attachButton.height + 4
                                MenuItem { text: "上传文档和图片"; onTriggered: root.composer.requestPickFiles() }
                                MenuItem { text: "选择文件夹"; onTriggered: root.composer.requestPickFolder() }
                            }
                        }
                    }
                    Rectangle { width: 1; height: 16; color: "#DEE0E3"; anchors.verticalCenter: parent.verticalCenter }
                    Loader {
                        sourceComponent: root.leading
                        enabled: !root.replaying
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 16
                    Loader {
                        sourceComponent: root.trailing
                        enabled: !root.replaying
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Rectangle {
                        objectName: root.busy ? "stopButton" : "sendButton"
                        width: 36; height: 36; radius: 18
                        readonly property bool sendable: root.composer ? root.composer.hasSendableContent && root.composer.canSendNow : false
                        color: root.busy ? (stopHover.containsMouse ? "#E0E4FF" : "#F0F2FF") : "#3F59FF"
                        opacity: root.busy || sendable ? 1 : 0.35
                        VmIcon {
                            anchors.centerIn: parent
                            icon: root.busy ? 59087 : 59084
                            size: root.busy ? 12 : 16
                            color: root.busy ? "#3F59FF" : "white"
                        }
                        ToolTip.text: root.busy ? "停止" : "发送"
                        ToolTip.visible: stopHover.containsMouse
                        MouseArea {
                            id: stopHover
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: root.busy || parent.sendable ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: {
                                if (!root.composer) return
                                if (root.busy) root.composer.requestStop()
                                else if (parent.sendable) root.composer.requestSend()
                            }
                        }
                    }
                }
            }
        }
    }

    DropArea {
        anchors.fill: card
        enabled: root.enableDropTarget
        onEntered: function(drag) { if (!root.busy) root.dragging = true }
        onExited: root.dragging = false
        onDropped: function(drop) {
            root.dragging = false
            if (root.busy || !root.composer) return
            root.composer.appendDroppedUrls(drop.urls)
        }
    }
}
