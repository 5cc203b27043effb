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
    readonly property bool expanded: streaming || (actions !== null && actions.expandedRevision >= 0
                                                   && actions.isExpanded(expandKey))
    readonly property string thinkingContent: entry && entry.content ? entry.content : ""

    onThinkingContentChanged: follower.scrollToBottom()
    onStreamingChanged: follower.scrollToBottom()
    Component.onCompleted: if (streaming) follower.scrollToBottom()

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
                contentHeight: thinkingText.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; visible: flick.contentHeight > flick.height }
                TextEdit {
                    id: thinkingText
                    objectName: "thinkingText"
                    width: flick.width - 10
                    readOnly: true
                    selectByMouse: false
                    activeFocusOnPress: false
                    wrapMode: TextEdit.Wrap
                    text: view.thinkingContent
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    color: "#667085"
                }
            }
            FlickableAutoScroll { id: follower; flickable: flick }
        }
    }
}
