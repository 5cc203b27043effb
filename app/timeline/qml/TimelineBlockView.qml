import QtQuick
import Dorvane

// One row of the timeline: a round (the user message, 14 px, then the assistant header and the assistant-side
// entries, then the action bar once the round is done) or one standalone entry. Centred, at most 860 wide, 15 px
// above and below. The entries sit in the row's own model, so a growing round keeps their delegates.
Item {
    id: block
    objectName: "timelineBlock"

    required property int index
    required property string blockId
    required property string blockKind
    required property string blockKey
    required property var roundEntries
    required property bool showsActionBar
    required property string conversationId
    property Item timeline

    readonly property real frameWidth: Math.max(0, Math.min(860, width - 2 * timeline.sidePadding))

    width: ListView.view ? ListView.view.width : 0
    height: column.height + 30

    Column {
        id: column
        x: (block.width - block.frameWidth) / 2
        y: 15
        width: block.frameWidth

        Repeater {
            model: block.roundEntries
            delegate: Column {
                id: slot
                objectName: "timelineEntry"
                required property var model
                required property int index
                readonly property string entryId: model.entryId
                width: column.width

                Item {
                    width: 1
                    height: 14
                    visible: slot.model.startsRound === true && slot.index > 0
                }
                ChatAssistantHeader {
                    visible: slot.model.startsRound === true && block.blockKind !== "standalone"
                }
                ChatEntryView {
                    width: slot.width
                    entry: slot.model
                    timeline: block.timeline
                    // While replaying no approval, decision or search reaches an entry.
                    approvalCountdown: block.timeline.replaying ? null : block.timeline.approvalCountdown
                    search: block.timeline.replaying ? null : block.timeline.search
                }

                // The registry may change (a screen's controllers arrive) while the slot lives.
                property EntryItemRegistry registry: block.timeline.entryItems
                onRegistryChanged: if (registry) registry.registerItem(block.timeline.entryKey(entryId), slot)
                Component.onCompleted: if (registry) registry.registerItem(block.timeline.entryKey(entryId), slot)
                Component.onDestruction: if (registry) registry.unregisterItem(block.timeline.entryKey(entryId), slot)
            }
        }

        RoundActionBar {
            objectName: "roundActionBar"
            visible: block.showsActionBar
            width: column.width
            round: block.roundEntries
            conversationId: block.conversationId
            resultCardCount: block.timeline.timelineModel.interactiveResultCardCount
            actions: block.timeline.actions
        }
    }
}
