import QtQuick
import Dorvane

// The card itself: the type's icon tile, the title (the type's label when empty), the summary, and a chevron
// when it opens a detail view; a card without one is muted, says "暂不支持查看详情" and ignores taps.
Rectangle {
    id: bubble
    objectName: "resultCardBubble"
    property var card
    property bool selected: false
    property bool interactive: false
    signal tapped()

    readonly property color accent: "#3F59FF"
    readonly property string summaryText: card && card.summary ? card.summary : ""

    height: row.implicitHeight + 24
    radius: 10
    color: interactive ? "white" : "#F7F8FA"
    border.width: selected ? 1.2 : 1
    border.color: selected ? Qt.rgba(accent.r, accent.g, accent.b, 0.55) : "#E4E7EC"

    // The press highlight has the card's own rounded shape.
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "#0F000000"
        visible: bubble.interactive && tap.pressed
    }

    Row {
        id: row
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10

        Rectangle {
            objectName: "resultCardIconTile"
            width: 36
            height: 36
            radius: 8
            color: Qt.rgba(bubble.accent.r, bubble.accent.g, bubble.accent.b, bubble.interactive ? 0.10 : 0.06)
            VmIcon {
                objectName: "resultCardIcon"
                anchors.centerIn: parent
                icon: bubble.card ? bubble.card.icon : 0
                size: 18
                color: Qt.rgba(bubble.accent.r, bubble.accent.g, bubble.accent.b, bubble.interactive ? 1 : 0.45)
            }
        }

        Column {
            id: texts
            width: row.width - 36 - row.spacing - (chevron.visible ? chevron.width + row.spacing : 0)
            spacing: 3
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "resultCardTitle"
                width: parent.width
                text: bubble.card ? bubble.card.displayTitle : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: bubble.interactive ? "#1D2939" : "#667085"
            }
            Text {
                objectName: "resultCardSummary"
                width: parent.width
                text: bubble.summaryText
                visible: text.length > 0
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 12
                color: "#667085"
            }
            Text {
                objectName: "resultCardNoDetail"
                visible: !bubble.interactive
                text: "暂不支持查看详情"
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 11
                color: "#98A2B3"
            }
        }

        VmIcon {
            id: chevron
            objectName: "resultCardChevron"
            visible: bubble.interactive
            anchors.verticalCenter: parent.verticalCenter
            icon: 59113
            size: 14
            color: "#98A2B3"
        }
    }

    HoverHandler { enabled: bubble.interactive; cursorShape: Qt.PointingHandCursor }
    TapHandler {
        id: tap
        enabled: bubble.interactive
        onTapped: bubble.tapped()
    }
}
