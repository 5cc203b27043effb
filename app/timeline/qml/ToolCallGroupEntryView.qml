import QtQuick
import Dorvane

// A group of tool calls: one collapsible item per call, in order, and the approval card under the call that
// waits for it. Each call is drawn by its tool's view from the timeline's tool views.
//
// A group can hold a thousand calls: only the calls within a screen of the visible part of the timeline get items
// (the model places them and keeps the heights of the others), and a new version of the group changes only the
// items of the calls that changed.
AssistantEntryFrame {
    id: view
    objectName: "toolCallGroup"
    property var entry
    property Item timeline
    property var approvalCountdown: null

    TimelineWindow {
        id: callWindow
        timeline: view.timeline
        item: callArea
    }

    ToolCallGroupModel {
        id: calls
        group: view.entry ? view.entry.entryRef : undefined
        Component.onCompleted: window = Qt.point(callWindow.top, callWindow.bottom)
    }

    // The window's two ends follow the list one after the other: read in the same turn, one of them would still
    // be where the list was, and the window would stretch over everything between, a row for each call there.
    // Taken once both have moved, as one; the first window at once, so that the first frame shows calls.
    Binding {
        target: calls
        property: "window"
        delayed: true
        value: Qt.point(callWindow.top, callWindow.bottom)
    }

    Item {
        id: callArea
        objectName: "toolCallArea"
        width: view.innerWidth
        height: calls.contentHeight

        Repeater {
            model: calls
            delegate: ToolCallItemView {
                id: callView
                required property var model
                readonly property int callIndex: model.callIndex
                y: calls.layoutRevision >= 0 ? calls.topOf(callIndex) : 0
                width: view.innerWidth
                call: model.call
                record: model.callRef
                groupId: view.entry ? view.entry.entryId : ""
                toolViews: view.timeline ? view.timeline.toolRenderers : null
                actions: view.timeline ? view.timeline.actions : null
                approvalCountdown: view.approvalCountdown !== null && view.approvalCountdown.callId === model.callId
                                   ? view.approvalCountdown : null
                onHeightChanged: calls.setItemHeight(callIndex, height)
                Component.onCompleted: calls.setItemHeight(callIndex, height)
            }
        }
    }
}
