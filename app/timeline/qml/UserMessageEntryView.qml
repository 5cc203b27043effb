import QtQuick
import QtQuick.Controls
import Dorvane

// A user message: the bubble (at most 0.78 of the content width) with the display parts in order, and under it
// the time and a copy button, shown while the pointer is over the message's row or the copy mark is on.
Item {
    id: view
    objectName: "userMessage"
    property var entry
    property Item timeline
    readonly property string entryId: entry ? entry.entryId : ""
    readonly property real bubbleMaxWidth: 0.78 * (timeline ? timeline.contentWidth : width)
    readonly property bool showActions: hover.hovered || mark.copied

    implicitHeight: bubble.height + actionRow.height

    CopiedMark { id: mark; actions: view.timeline ? view.timeline.actions : null }
    HoverHandler { id: hover }

    Rectangle {
        id: bubble
        objectName: "userBubble"
        anchors.right: parent.right
        // Each part at its own width, so a short message keeps a short bubble.
        width: Math.min(view.bubbleMaxWidth, parts.childrenRect.width + 28)
        height: parts.implicitHeight + 20
        radius: 12
        color: "#F2F4F7"

        Flow {
            id: parts
            x: 14
            y: 10
            width: view.bubbleMaxWidth - 28
            spacing: 4
            Repeater {
                model: view.entry ? view.entry.parts : []
                delegate: Loader {
                    required property var modelData
                    sourceComponent: modelData.kind === "attachment" ? chip : textPart
                    property var part: modelData
                }
            }
        }
    }

    Component {
        id: chip
        ChatInlineAttachmentChip {
            path: parent.part.path
            iconName: ChatAttachments.iconName(parent.part.path)
            isImage: ChatAttachments.isImage(parent.part.path)
            removable: false
            maxWidth: 180
        }
    }
    Component {
        id: textPart
        TextEdit {
            id: partText
            objectName: "userMessageText"
            width: Math.min(implicitWidth, view.bubbleMaxWidth - 28)
            readOnly: true
            selectByMouse: false
            activeFocusOnPress: false
            wrapMode: TextEdit.Wrap
            text: parent.part.text
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
            color: "#1D2939"
            Component.onCompleted: if (view.timeline) view.timeline.entryItems.registerTextItem(view.entryId, partText)
            Component.onDestruction: if (view.timeline) view.timeline.entryItems.unregisterTextItem(view.entryId, partText)
            HoverHandler { cursorShape: Qt.IBeamCursor }
        }
    }

    Row {
        id: actionRow
        objectName: "userMessageActions"
        anchors.right: parent.right
        anchors.top: bubble.bottom
        height: 24
        spacing: 8
        opacity: view.showActions ? 1 : 0
        enabled: view.showActions
        Behavior on opacity { NumberAnimation { duration: 120 } }

        Text {
            objectName: "userMessageTime"
            anchors.verticalCenter: parent.verticalCenter
            text: view.entry ? view.entry.timeText : ""
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 12
            color: "#667085"
        }
        Item {
            objectName: "userMessageCopy"
            width: 24
            height: 24
            ToolTip.visible: copyHover.hovered
            ToolTip.text: "复制"
            CopyGlyph {
                anchors.centerIn: parent
                size: 16
                checked: mark.copied
            }
            HoverHandler { id: copyHover; cursorShape: Qt.PointingHandCursor }
            TapHandler {
                onTapped: {
                    if (!view.timeline || !view.timeline.actions) return
                    view.timeline.actions.copyUserMessage(view.entry.copyText, view.entry.entryId,
                                                          view.entry.conversationId || "")
                    mark.mark()
                }
            }
        }
    }
}
