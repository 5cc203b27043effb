import QtQuick
import QtQuick.Controls
import Dorvane

// The timeline of one conversation: the entries grouped into rounds, one list row a round (or a standalone user
// message or note), the history skeleton while the history loads. `timelineModel`: the chat screen's
// ChatTimelineModel (which row holds an entry). What other parts reach: `listView` (the scrolling area, the
// "chat-timeline-viewport") and `entryItems` (the registry of the entries' items under entryKey(id), the viewport
// and the active search mark).
//
// `controllers` (a screen's ChatTimelineControllers, or null) scroll, reveal and select over this list: their
// registry becomes `entryItems`, their scroll port moves the list, their send anchor's spacers pad its ends and
// their selection spans its entries. `search` (the screen's ChatConversationSearchController, or null) marks
// its matches in the user messages and replies.
Item {
    id: root
    objectName: "chatTimeline"
    property ChatTimelineModel timelineModel: null
    property bool loadingHistory: false
    property bool replaying: false
    property var approvalCountdown: null   // the pending approval's countdown, or null
    property var controllers: null
    property var search: null
    // False while the screen is kept but not shown: a while after it went, only the rows in view stay built; shown
    // again, the rows around them are built a few at a time, after the frame that shows it.
    property bool shown: true
    property real topSpacer: controllers ? controllers.coordinator.topSpacerHeight : 0
    property real bottomSpacer: controllers ? controllers.coordinator.bottomSpacerHeight : 0
    // The tool views; the screen passes its own (with its link opener), else the timeline's opens no links.
    property ToolRendererRegistry toolRenderers: ownToolRenderers
    property var actions: null             // TimelineActions: copying, links, feedback, expanded items
    property var cards: null               // CardServices: the result cards' opening and selection
    readonly property alias listView: list
    readonly property EntryItemRegistry entryItems: controllers ? controllers.registry : ownRegistry
    readonly property var selection: controllers ? controllers.selection : null
    readonly property real windowWidth: width
    readonly property real contentWidth: ChatLayout.contentWidth(width)
    readonly property real sidePadding: width >= 720 ? 24 : 12
    readonly property bool showSkeleton: loadingHistory && !replaying

    EntryItemRegistry { id: ownRegistry }

    // The key an entry's item is registered under.
    function entryKey(entryId) { return "chat-entry-" + entryId }
    ToolRendererRegistry { id: ownToolRenderers }

    // Built only while it shows: every kept conversation would carry its shimmering blocks.
    Loader {
        objectName: "historyLoading"
        anchors.fill: parent
        visible: root.showSkeleton
        active: root.showSkeleton
        sourceComponent: HistoryLoadingSkeleton { sidePadding: root.sidePadding }
    }

    // Holds the list: a drag on text selects across entries (the selection's mouse and keys).
    TimelineSelectionArea {
        anchors.fill: parent
        selection: root.selection
        flickable: list

        ListView {
            id: list
            objectName: "timelineList"
            anchors.fill: parent
            visible: !root.showSkeleton
            clip: true
            model: root.timelineModel
            boundsBehavior: Flickable.StopAtBounds
            // No current row: an (invisible) highlight chasing row 0 after every layout change would keep drawing
            // frames for seconds with nothing changed on screen.
            currentIndex: -1
            highlightFollowsCurrentItem: false
            readonly property int fullBuffer: Math.round(Math.max(1600, Math.min(4800, 4 * height)))
            // How far around the view rows are built: as far as the full buffer, or less while the screen is
            // hidden or just shown again. Set, not bound: a timeline made while its screen is not shown yet grows
            // its reach in steps once it is, like one shown again.
            property int bufferReach: 0
            cacheBuffer: Math.min(bufferReach, fullBuffer)
            header: Item {
                width: 1
                height: (root.replaying ? 0 : Math.max(0, Math.min(root.topSpacer, list.height))) + 15
            }
            footer: Item {
                width: 1
                height: (root.replaying ? 0 : Math.max(0, Math.min(root.bottomSpacer, list.height))) + 18
            }
            ScrollBar.vertical: ScrollBar {
                objectName: "timelineScrollBar"
                policy: ScrollBar.AsNeeded
                interactive: true
                // A drag of the bar moves the list without a movement of the list's own.
                onPressedChanged: if (root.controllers) root.controllers.scrollPort.holdScrollBar(pressed)
                contentItem: Rectangle {
                    implicitWidth: 6
                    radius: 3
                    color: "#98A2B3"
                    opacity: parent.active ? 0.8 : 0
                    Behavior on opacity { NumberAnimation { duration: 200 } }
                }
                background: Item {}
            }

            delegate: TimelineBlockView {
                timeline: root
            }

            Component.onCompleted: {
                if (root.shown) bufferReach = root.unlimitedReach
                root.attachList()
            }
        }
    }

    // Rows out of view cost memory in every kept conversation: they go once the screen is hidden (after the
    // frame that hides it), and come back in steps small enough not to hold up a frame once it shows again. The
    // rows in view stay, and so does the position.
    readonly property int unlimitedReach: 1000000
    onShownChanged: {
        if (shown) {
            bufferRelease.stop()
            bufferGrowth.start()
        } else {
            bufferGrowth.stop()
            bufferRelease.restart()
        }
    }
    Timer {
        id: bufferRelease
        interval: 0
        onTriggered: list.bufferReach = 0
    }
    Timer {
        id: bufferGrowth
        interval: 50
        repeat: true
        onTriggered: {
            list.bufferReach += 400
            if (list.bufferReach < list.fullBuffer) return
            list.bufferReach = root.unlimitedReach
            stop()
        }
    }

    onControllersChanged: attachList()
    function attachList() {
        if (!controllers) return
        controllers.scrollPort.attach(list)
        controllers.registry.registerItem("chat-timeline-viewport", list)
    }
}
