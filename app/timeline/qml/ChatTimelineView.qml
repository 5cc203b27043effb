import QtQuick
import QtQuick.Controls
import Dorvane

// The timeline of one conversation: the entries grouped into rounds, one list row a round (or a standalone user
// message or note), the history skeleton while the history loads. `entries`: the chat screen's ChatEntriesModel.
// What other parts reach: `listView` (the scrolling area, the "chat-timeline-viewport"), `entryItems` (entry id
// -> its item and text items) and `timelineModel` (which row holds an entry).
Item {
    id: root
    objectName: "chatTimeline"
    property var entries: null
    property bool loadingHistory: false
    property bool replaying: false
    property var approvalCountdown: null   // the pending approval's countdown, or null
    property string highlightQuery: ""
    property var searchHighlight: null     // the search state the user messages and replies draw, or null
    property real topSpacer: 0
    property real bottomSpacer: 0
    property var toolRenderers: null       // the tool views by tool name (rendererFor), or null for the plain view
    property var actions: null             // TimelineActions: copying, links, feedback, expanded items
    readonly property alias listView: list
    readonly property alias entryItems: registry
    readonly property alias timelineModel: blocks
    readonly property real windowWidth: width
    readonly property real contentWidth: ChatLayout.contentWidth(width)
    readonly property real sidePadding: width >= 720 ? 24 : 12
    readonly property bool showSkeleton: loadingHistory && !replaying

    ChatTimelineModel {
        id: blocks
        source: root.entries
        replaying: root.replaying
    }
    EntryItemRegistry { id: registry }
    FlickableAutoScroll { id: follower; flickable: list }

    // Shows the end of the conversation unless the reader has scrolled away from it.
    function scrollToBottom() { follower.scrollToBottom() }

    HistoryLoadingSkeleton {
        objectName: "historyLoading"
        anchors.fill: parent
        visible: root.showSkeleton
        sidePadding: root.sidePadding
    }

    ListView {
        id: list
        objectName: "timelineList"
        anchors.fill: parent
        visible: !root.showSkeleton
        clip: true
        model: blocks
        boundsBehavior: Flickable.StopAtBounds
        // No current row: an (invisible) highlight chasing row 0 after every layout change would keep drawing
        // frames for seconds with nothing changed on screen.
        currentIndex: -1
        highlightFollowsCurrentItem: false
        cacheBuffer: Math.round(Math.max(1600, Math.min(4800, 4 * height)))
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
    }
}
