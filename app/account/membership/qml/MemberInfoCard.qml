import QtQuick
import Dorvane

// One of the member centre's three summary cards: a title and one line of value (with the points picture before
// it when `showSparkle`).
Rectangle {
    id: card
    property string title: ""
    property string value: ""
    property color valueColor: "#1F2329"
    property int valueWeight: Font.Medium
    property bool showSparkle: false

    height: 96
    radius: 12
    color: "#FFFFFF"
    border.width: 1
    border.color: "#EEF0F3"

    MemberText {
        x: 20
        y: 18
        text: card.title
        font.pixelSize: 13
        color: "#86909C"
    }
    Row {
        x: 20
        y: 48
        width: card.width - 40
        spacing: 6
        PointsSparkleIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: card.showSparkle
            size: 22
        }
        MemberText {
            objectName: card.objectName + "Value"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - (card.showSparkle ? 28 : 0)
            text: card.value
            font.pixelSize: 22
            font.weight: card.valueWeight
            color: card.valueColor
        }
    }
}
