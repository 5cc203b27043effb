import QtQuick
import Dorvane

// A result card in the timeline, in its least form: a bubble of its title and summary, at most 0.9 of the
// content max width, 12 px below the entry before it unless it joins that entry.
Item {
    id: view
    objectName: "resultCard"
    property var card
    property bool joinsPrevious: false
    property real windowWidth: width
    readonly property real bubbleMaxWidth: 0.9 * ChatLayout.contentMaxWidth(windowWidth)

    implicitHeight: bubble.height + (joinsPrevious ? 0 : 12)

    Rectangle {
        id: bubble
        objectName: "resultCardBubble"
        x: 18
        y: view.joinsPrevious ? 0 : 12
        width: Math.min(view.bubbleMaxWidth, view.width - 36)
        height: column.implicitHeight + 24
        radius: 10
        color: "white"
        border.color: "#E4E7EC"
        Column {
            id: column
            x: 14
            y: 12
            width: parent.width - 28
            spacing: 4
            Text {
                objectName: "resultCardTitle"
                width: parent.width
                text: view.card ? view.card.title : ""
                elide: Text.ElideRight
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: "#1D2939"
            }
            Text {
                objectName: "resultCardSummary"
                width: parent.width
                text: view.card ? view.card.summary : ""
                visible: text.length > 0
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 13
                color: "#667085"
            }
        }
    }
}
