import QtQuick
import Dorvane

// A group of tool calls: one collapsible item per call, in order, and the approval card under the call that
// waits for it. Each call is drawn by its tool's view from the timeline's tool views.
AssistantEntryFrame {
    id: view
    objectName: "toolCallGroup"
    property var entry
    property Item timeline
    property var approvalCountdown: null

    Column {
        width: view.innerWidth
        Repeater {
            model: view.entry ? view.entry.calls : []
            delegate: ToolCallItemView {
                required property var modelData
                width: view.innerWidth
                call: modelData
                groupId: view.entry.entryId
                toolViews: view.timeline ? view.timeline.toolRenderers : null
                actions: view.timeline ? view.timeline.actions : null
                approvalCountdown: view.approvalCountdown !== null && view.approvalCountdown.callId === modelData.callId
                                   ? view.approvalCountdown : null
            }
        }
    }
}
