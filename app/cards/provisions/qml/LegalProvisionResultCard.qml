import QtQuick
import Dorvane
import QtQuick.Layouts

// One found provision: the law's name with its validity badge, its rank and dates, and the article's text (a tap
// area of its own that opens the law at this article).
Rectangle {
    id: card
    objectName: "provisionCard"

    required property var item
    required property int index
    signal tapped(int row, bool atArticle)

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: column.implicitHeight + 28
    radius: 8
    color: "#FFFFFF"
    border.color: "#E5E8EF"

    HoverHandler {
        enabled: card.item.openable
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        enabled: card.item.openable
        onTapped: card.tapped(card.index, false)
    }

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "provisionName"
                Layout.fillWidth: true
                text: card.item.title
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.weight: Font.Bold
                color: "#1F2329"
            }
            Rectangle {
                objectName: "provisionState"
                visible: card.item.state.length > 0
                Layout.alignment: Qt.AlignTop
                implicitWidth: stateText.implicitWidth + 12
                implicitHeight: stateText.implicitHeight + 4
                radius: 4
                color: card.item.badgeBackground
                Text {
                    id: stateText
                    objectName: "provisionStateText"
                    anchors.centerIn: parent
                    text: card.item.state
                    font.pointSize: 11
                    font.weight: Font.Medium
                    color: card.item.badgeColor
                }
            }
        }

        Text {
            objectName: "provisionMeta"
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.item.metaLine
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#8F959E"
        }

        Rectangle {
            objectName: "provisionArticle"
            Layout.fillWidth: true
            visible: card.item.articleText.length > 0
            implicitHeight: article.implicitHeight + 16
            radius: 6
            color: articleHover.hovered && card.item.openable ? "#EEF1FF" : "#F7F8FA"

            HoverHandler {
                id: articleHover
                enabled: card.item.openable
                cursorShape: Qt.PointingHandCursor
            }
            TapHandler {
                enabled: card.item.openable
                // The article's own tap opens the law at this article, not at its top.
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: card.tapped(card.index, true)
            }

            Text {
                id: article
                objectName: "provisionArticleText"
                x: 10
                y: 8
                width: parent.width - 20
                text: card.item.articleText
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: 13
                lineHeight: 1.3
                color: "#4E5969"
            }
        }
    }
}
