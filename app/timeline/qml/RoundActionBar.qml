import QtQuick
import QtQuick.Controls
import Dorvane

// Under a finished round with reply text: the output link while the session has result cards with a detail
// view, then the copy menu ("复制内容", "复制对话ID") and the feedback button.
Item {
    id: bar
    // The row's TimelineRoundModel: the text to copy or to send with feedback is asked of it when needed.
    property var round: null
    property string conversationId
    property int resultCardCount: 0
    property var actions: null
    readonly property bool hasConversationId: conversationId.trim().length > 0

    // Whether it shows is the row's (a column leaves hidden children out); a height that followed `visible` would
    // also change whenever the whole screen is hidden, and the list would lay every row out again.
    implicitHeight: column.implicitHeight + 12

    CopiedMark { id: mark; actions: bar.actions }

    Column {
        id: column
        x: 18
        y: 4
        spacing: 8
        ResultCardOutputLink {
            visible: bar.resultCardCount > 0
            count: bar.resultCardCount
            onTapped: if (bar.actions) bar.actions.openOutputResults()
        }
        Row {
            spacing: 12
            height: 22
            Item {
                id: copyButton
                objectName: "roundCopyButton"
                width: 22
                height: 22
                readonly property string toolTip: mark.copied ? "已复制" : "复制"
                ToolTip.visible: copyHover.hovered
                ToolTip.text: toolTip
                CopyGlyph {
                    anchors.centerIn: parent
                    size: 14
                    checked: mark.copied
                }
                HoverHandler { id: copyHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: copyMenu.open() }

                Popup {
                    id: copyMenu
                    objectName: "roundCopyMenu"
                    y: copyButton.height + 4
                    padding: 4
                    background: Rectangle { color: "white"; radius: 8; border.color: "#EAECF0" }
                    contentItem: Column {
                        Repeater {
                            model: [{ text: "复制内容", value: "content" }, { text: "复制对话ID", value: "id" }]
                            delegate: Rectangle {
                                required property var modelData
                                objectName: "roundCopyItem_" + modelData.value
                                readonly property bool itemEnabled: modelData.value === "content" || bar.hasConversationId
                                width: 120
                                height: 36
                                radius: 6
                                color: itemHover.hovered && itemEnabled ? "#F2F4F7" : "transparent"
                                Text {
                                    x: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.text
                                    font.family: "Noto Sans CJK SC"
                                    font.pixelSize: 13
                                    color: parent.itemEnabled ? "#1D2939" : "#98A2B3"
                                }
                                HoverHandler { id: itemHover }
                                TapHandler {
                                    enabled: parent.itemEnabled
                                    onTapped: {
                                        copyMenu.close()
                                        bar.copySelected(modelData.value)
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Item {
                objectName: "roundFeedbackButton"
                width: 22
                height: 22
                ToolTip.visible: feedbackHover.hovered
                ToolTip.text: "提交反馈"
                VmIcon { anchors.centerIn: parent; size: 14; icon: 59099; color: "#667085" }
                HoverHandler { id: feedbackHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: bar.openFeedback() }
            }
        }
    }

    function replyText() {
        return bar.round ? bar.round.replyText() : ""
    }

    function copySelected(value) {
        if (!bar.actions) return
        const copied = value === "content" ? bar.actions.copyRoundContent(bar.replyText(), bar.conversationId)
                                           : bar.actions.copyRoundConversationId(bar.conversationId)
        if (copied) mark.mark()
    }

    function openFeedback() {
        if (bar.actions) bar.actions.openFeedback(bar.replyText(), bar.conversationId)
    }
}
