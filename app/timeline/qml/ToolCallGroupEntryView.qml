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

    readonly property Flickable timelineList: timeline ? timeline.listView : null
    // Where the calls begin in the list's content, NaN until the group stands in it. Each step up reads its item's
    // y and parent, so this follows every change of the layout above the group.
    readonly property real topInList: {
        if (!timelineList) return NaN
        var top = 0
        var item = callArea
        while (item && item !== timelineList.contentItem) {
            top += item.y
            item = item.parent
        }
        return item ? top : NaN
    }
    readonly property real reach: timelineList ? Math.max(timelineList.height, 400) : 0

    ToolCallGroupModel {
        id: calls
        group: view.entry ? view.entry.entryRef : undefined
        // Outside a timeline every call; in one, the visible part and a screen above and below it; in one but not
        // placed yet, the first screen.
        windowTop: !view.timelineList ? -1e9 : isNaN(view.topInList) ? 0 : view.timelineList.contentY - view.topInList - view.reach
        windowBottom: !view.timelineList ? 1e9 : isNaN(view.topInList) ? 2 * view.reach
                      : view.timelineList.contentY + view.timelineList.height - view.topInList + view.reach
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
                groupId: view.entry ? view.entry.entryId : ""
                toolViews: view.timeline ? view.timeline.toolRenderers : null
                actions: view.timeline ? view.timeline.actions : null
                approvalCountdown: view.approvalCountdown !== null && view.approvalCountdown.callId === model.callId
                                   ? view.approvalCountdown : null
                onHeightChanged: calls.setCallHeight(callIndex, height)
                Component.onCompleted: calls.setCallHeight(callIndex, height)
            }
        }
    }
}
