import QtQuick
import Dorvane

// One timeline entry, drawn by the view of its kind. `entry`: the row of a TimelineRoundModel.
Loader {
    id: entryView
    property var entry
    property Item timeline
    property var approvalCountdown: null
    property var search: null     // the conversation's search while its marks show, or null

    readonly property bool joinsPrevious: entry ? entry.joinsPrevious : false
    readonly property real contentWidth: timeline ? Math.min(timeline.contentWidth, width) : width

    sourceComponent: {
        switch (entry ? entry.kind : "") {
        case "userMessage": return userMessage
        case "assistantReply": return assistantReply
        case "thinking": return thinking
        case "streamingPlaceholder": return streaming
        case "toolCallGroup": return toolCallGroup
        case "resultCard": return resultCard
        case "systemMessage": return systemMessage
        default: return null
        }
    }

    Component {
        id: userMessage
        UserMessageEntryView { entry: entryView.entry; timeline: entryView.timeline; search: entryView.search; width: entryView.width }
    }
    Component {
        id: assistantReply
        AssistantReplyEntryView {
            entry: entryView.entry; timeline: entryView.timeline; search: entryView.search
            width: entryView.contentWidth; joinsPrevious: entryView.joinsPrevious
        }
    }
    Component {
        id: thinking
        ThinkingEntryView {
            entry: entryView.entry; timeline: entryView.timeline
            width: entryView.contentWidth; joinsPrevious: entryView.joinsPrevious
        }
    }
    Component {
        id: streaming
        StreamingEntryView { entry: entryView.entry; width: entryView.contentWidth; joinsPrevious: entryView.joinsPrevious }
    }
    Component {
        id: toolCallGroup
        ToolCallGroupEntryView {
            entry: entryView.entry; timeline: entryView.timeline
            width: entryView.contentWidth; joinsPrevious: entryView.joinsPrevious
            approvalCountdown: entryView.approvalCountdown
        }
    }
    Component {
        id: resultCard
        ResultCardEntryWidget {
            card: entryView.entry.card; joinsPrevious: entryView.joinsPrevious
            services: entryView.timeline ? entryView.timeline.cards : null
            width: entryView.width
            bubbleMaxWidth: 0.9 * ChatLayout.contentMaxWidth(entryView.timeline ? entryView.timeline.windowWidth : entryView.width)
        }
    }
    Component {
        id: systemMessage
        SystemMessageEntryView { entry: entryView.entry; width: entryView.width }
    }
}
