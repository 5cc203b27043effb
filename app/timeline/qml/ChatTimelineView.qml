import QtQuick
import QtQuick.Controls
import Dorvane

// The timeline of one conversation, in its plain form: each shown entry as text, the chips of a user message,
// one line per tool call with its name and status, the approval card under the call it asks about, and the
// loading placeholder while the history loads. `entries`: a ChatEntriesModel.
Item {
    id: root
    objectName: "chatTimeline"
    property var entries: null
    property bool loadingHistory: false
    property bool replaying: false
    property var approvalCountdown: null  // the pending approval's countdown, or null
    property string highlightQuery: ""
    property real topSpacer: 0
    property real bottomSpacer: 0
    readonly property alias listView: list

    Column {
        objectName: "historyLoading"
        visible: root.loadingHistory && !root.replaying
        anchors.horizontalCenter: parent.horizontalCenter
        y: 40
        spacing: 12
        width: Math.min(ChatLayout.contentWidth(root.width), root.width - 48)
        Repeater {
            model: 3
            delegate: Rectangle { width: parent.width * (1 - index * 0.2); height: 16; radius: 6; color: "#EFF0F1" }
        }
    }

    ListView {
        id: list
        objectName: "timelineList"
        anchors.fill: parent
        visible: !(root.loadingHistory && !root.replaying)
        clip: true
        model: root.entries
        spacing: 4
        header: Item { width: 1; height: 16 + root.topSpacer }
        footer: Item { width: 1; height: 16 + root.bottomSpacer }
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: row
            required property string entryId
            required property string kind
            required property var content
            required property var systemType
            required property var toolName
            required property var calls
            required property var card
            required property var parts
            readonly property bool shown: ChatLayout.isEntryVisible(kind, systemType || "", content || "")
            readonly property real frameWidth: Math.min(ChatLayout.contentWidth(root.width), root.width - 36)
            width: ListView.view.width
            height: shown ? body.implicitHeight + 8 : 0
            visible: shown

            Loader {
                id: body
                x: (row.width - row.frameWidth) / 2
                width: row.frameWidth
                sourceComponent: row.kind === "userMessage" ? userView
                               : row.kind === "toolCallGroup" ? toolView
                               : row.kind === "resultCard" ? cardView
                               : textView
                readonly property var entry: row
            }
        }
    }

    Component {
        id: textView
        Text {
            objectName: "timelineText"
            readonly property var entry: parent ? parent.entry : null
            width: parent ? parent.width : 0
            wrapMode: Text.Wrap
            text: !entry ? "" : entry.kind === "streamingPlaceholder" ? "正在思考…"
                : entry.kind === "thinking" ? "思考：" + entry.content : (entry.content || "")
            horizontalAlignment: entry && entry.kind === "systemMessage" ? Text.AlignHCenter : Text.AlignLeft
            color: entry && (entry.kind === "systemMessage" || entry.kind === "thinking" || entry.kind === "streamingPlaceholder")
                   ? "#8F959E" : "#1F2329"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: entry && entry.kind === "systemMessage" ? 12 : 14
            lineHeight: 1.3
        }
    }
    Component {
        id: userView
        Item {
            readonly property var entry: parent ? parent.entry : null
            width: parent ? parent.width : 0
            implicitHeight: bubble.height
            Rectangle {
                id: bubble
                objectName: "userBubble"
                anchors.right: parent.right
                width: Math.min(parent.width * 0.78, bubbleColumn.implicitWidth + 24)
                height: bubbleColumn.implicitHeight + 16
                radius: 12
                color: "#F0F2FF"
                Column {
                    id: bubbleColumn
                    x: 12; y: 8
                    width: parent.width - 24
                    spacing: 6
                    Flow {
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: entry ? entry.parts.filter(p => p.kind === "attachment") : []
                            delegate: ChatInlineAttachmentChip {
                                required property var modelData
                                path: modelData.path
                                iconName: ChatAttachments.iconName(modelData.path)
                                isImage: ChatAttachments.isImage(modelData.path)
                                removable: false
                            }
                        }
                    }
                    Text {
                        width: Math.min(implicitWidth, root.width * 0.6)
                        wrapMode: Text.Wrap
                        text: entry ? entry.parts.filter(p => p.kind === "text").map(p => p.text).join("\n") : ""
                        visible: text.length > 0
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 14
                        color: "#1F2329"
                    }
                }
            }
        }
    }
    Component {
        id: toolView
        Column {
            readonly property var entry: parent ? parent.entry : null
            width: parent ? parent.width : 0
            spacing: 6
            Repeater {
                model: entry ? entry.calls : []
                delegate: Column {
                    required property var modelData
                    width: parent.width
                    spacing: 6
                    Rectangle {
                        objectName: "toolCallLine"
                        width: parent.width
                        height: 32
                        radius: 8
                        color: "#F7F8FA"
                        Text {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: (modelData.toolTitle || modelData.toolName) + " · " + modelData.status
                            font.family: "Noto Sans CJK SC"
                            font.pixelSize: 13
                            color: modelData.isError ? "#F54A45" : "#646A73"
                        }
                    }
                    ApprovalInlineCard {
                        width: parent.width
                        visible: root.approvalCountdown !== null && root.approvalCountdown.callId === modelData.callId
                        countdown: visible ? root.approvalCountdown : null
                    }
                }
            }
        }
    }
    Component {
        id: cardView
        Rectangle {
            readonly property var entry: parent ? parent.entry : null
            width: parent ? parent.width * 0.9 : 0
            implicitHeight: cardColumn.implicitHeight + 20
            radius: 10
            border.color: "#E8EAED"
            Column {
                id: cardColumn
                x: 12; y: 10
                width: parent.width - 24
                spacing: 4
                Text { text: entry && entry.card ? entry.card.title : ""; font.family: "Noto Sans CJK SC"; font.pixelSize: 14; font.bold: true; width: parent.width; elide: Text.ElideRight }
                Text { text: entry && entry.card ? entry.card.summary : ""; font.family: "Noto Sans CJK SC"; font.pixelSize: 13; color: "#646A73"; width: parent.width; wrapMode: Text.Wrap }
            }
        }
    }
}
