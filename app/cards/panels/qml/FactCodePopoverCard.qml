import QtQuick
import QtQuick.Controls
import Dorvane

// The popover of a cited article: a spinner while its summary loads, a grey line without one, else the law's
// name with its validity badge, its publication facts and the article's text.
Rectangle {
    id: card

    property FactCodeHover hover: null

    width: 360
    height: body.implicitHeight + 12 + 16
    radius: 16
    color: "#F0F4FF"
    border.color: "#E0E6FF"
    border.width: 1

    // A light shadow under the card.
    Rectangle {
        z: -1
        x: 0; y: 3
        width: parent.width; height: parent.height
        radius: parent.radius
        color: "#14000000"
    }

    HoverHandler {
        onHoveredChanged: hovered ? card.hover.popoverEntered() : card.hover.popoverExited()
    }

    Item {
        id: body
        x: 16
        y: 12
        width: parent.width - 32
        implicitHeight: card.hover.loading ? 80 : !card.hover.hasInfo ? 60 : info.implicitHeight

        Spinner {
            objectName: "factCodePopoverSpinner"
            anchors.centerIn: parent
            visible: card.hover.loading
            running: visible
        }

        Text {
            objectName: "factCodePopoverMissing"
            anchors.centerIn: parent
            visible: !card.hover.loading && !card.hover.hasInfo
            text: card.hover.missingText
            color: "#86909C"
            font.pixelSize: 13
        }

        Column {
            id: info
            width: parent.width
            visible: !card.hover.loading && card.hover.hasInfo
            spacing: 6

            Row {
                width: parent.width
                spacing: 8
                Text {
                    objectName: "factCodePopoverTitle"
                    width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 8 : 0))
                    text: card.hover.title
                    color: "#1D2129"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
                Rectangle {
                    id: badge
                    objectName: "factCodePopoverBadge"
                    visible: card.hover.state.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: badgeText.implicitWidth + 10
                    height: badgeText.implicitHeight + 4
                    radius: 2
                    color: card.hover.stateBackground
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: card.hover.state
                        color: card.hover.stateColor
                        font.pixelSize: 12
                    }
                }
            }

            // Level, department and publication date, split by thin rules, wrapping as needed.
            Flow {
                objectName: "factCodePopoverMeta"
                width: parent.width
                visible: card.hover.metaItems.length > 0
                spacing: 6
                Repeater {
                    model: card.hover.metaItems
                    Row {
                        required property string modelData
                        required property int index
                        spacing: 6
                        Rectangle {
                            visible: index > 0
                            anchors.verticalCenter: parent.verticalCenter
                            width: 1
                            height: 12
                            color: "#C9CDD4"
                        }
                        Text {
                            text: modelData
                            color: "#86909C"
                            font.pixelSize: 12
                        }
                    }
                }
            }

            Text {
                objectName: "factCodePopoverImplement"
                visible: text.length > 0
                text: card.hover.implementLine
                color: "#86909C"
                font.pixelSize: 12
            }

            Item { width: 1; height: 6 }  // with the column's spacing, 12 pixels

            Rectangle {
                width: parent.width
                height: contentColumn.implicitHeight + 20
                radius: 8
                color: "white"
                Column {
                    id: contentColumn
                    x: 10
                    y: 10
                    width: parent.width - 20
                    spacing: 6
                    Text {
                        text: "法条内容"
                        color: "#3F59FF"
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    Flickable {
                        id: articleScroll
                        objectName: "factCodePopoverArticleScroll"
                        width: parent.width
                        height: Math.min(88, article.implicitHeight)
                        contentHeight: article.implicitHeight
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        Text {
                            id: article
                            objectName: "factCodePopoverArticle"
                            width: articleScroll.width - 6
                            text: card.hover.articleText
                            color: "#4E5969"
                            font.pixelSize: 13
                            lineHeight: 1.5
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                        }
                    }
                }
            }
        }
    }
}
