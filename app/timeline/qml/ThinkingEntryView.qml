import QtQuick
import QtQuick.Controls
import Dorvane

// The model's thinking: "深度思考" and an arrow; open while streaming or while "thinking:" + id is in the
// expanded set, showing the text in a box at most 260 high that follows its end while the reader is near it.
AssistantEntryFrame {
    id: view
    objectName: "thinking"
    property var entry
    property Item timeline
    readonly property var actions: timeline ? timeline.actions : null
    readonly property string expandKey: "thinking:" + (entry ? entry.entryId : "")
    readonly property bool streaming: entry ? entry.isStreaming : false
    // Whether the key is in the expanded set: read again when the set or the key changes.
    property bool keyExpanded: false
    readonly property bool expanded: streaming || keyExpanded
    readonly property string thinkingContent: entry && entry.content ? entry.content : ""

    // Made for a streaming entry it goes to the end; afterwards it follows what changes. The content it is made
    // with is no change: a thinking opened from the history stays at its start.
    property bool made: false
    onThinkingContentChanged: if (made) follower.scrollToBottom()
    onStreamingChanged: if (made) follower.scrollToBottom()
    Component.onCompleted: {
        refreshExpanded()
        made = true
        if (streaming) follower.scrollToBottom()
    }
    onExpandKeyChanged: refreshExpanded()
    onActionsChanged: refreshExpanded()
    function refreshExpanded() { keyExpanded = actions !== null && actions.isExpanded(expandKey) }
    Connections {
        target: view.actions
        function onExpandedChanged() { view.refreshExpanded() }
    }

    Column {
        width: view.innerWidth
        spacing: 4

        Row {
            objectName: "thinkingHeader"
            spacing: 4
            height: 22
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "深度思考"
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 14
                color: "#667085"
            }
            VmIcon {
                anchors.verticalCenter: parent.verticalCenter
                icon: view.expanded ? 59112 : 59113
                size: 14
                color: "#667085"
            }
            TapHandler { onTapped: if (view.actions) view.actions.toggleExpanded(view.expandKey) }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }

        Item {
            objectName: "thinkingBody"
            visible: view.expanded
            width: parent.width
            height: view.expanded ? flick.height : 0  // not `visible`, which a hidden screen clears

            Rectangle { width: 3; height: parent.height; color: "#EAECF0" }
            Flickable {
                id: flick
                x: 13
                width: parent.width - 13
                height: Math.min(260, thinkingText.implicitHeight)
                // Whole pixels: the flickable puts a position past a fractional end back on a whole pixel, which
                // would read as the reader leaving the end while the text grows.
                contentHeight: Math.ceil(thinkingText.implicitHeight)
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; visible: flick.contentHeight > flick.height }
                // Pieces near the end are measured once built, after the text changed: the end moves again, and
                // may move up (a piece drawn shorter than estimated), under a scroll that aimed at the old end.
                onContentHeightChanged: if (view.streaming) follower.scrollToBottom()
                onContentYChanged: if (contentHeight > height && contentY > contentHeight - height) contentY = contentHeight - height
                // In pieces, only those near the box's visible part built: a thinking of megabytes streams
                // without laying the whole of it out again for every delta.
                PlainTextView {
                    id: thinkingText
                    objectName: "thinkingText"
                    width: flick.width - 10
                    editLayout: true
                    wrapMode: TextEdit.Wrap
                    text: view.thinkingContent
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    color: "#667085"
                    // Nothing is built while the box is closed: an empty window above the text.
                    windowTop: view.expanded ? flick.contentY - flick.height : -1
                    windowBottom: view.expanded ? flick.contentY + 2 * flick.height : -1
                }
            }
            FlickableAutoScroll { id: follower; flickable: flick }
        }
    }
}
