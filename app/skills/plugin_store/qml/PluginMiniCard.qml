import QtQuick
import Dorvane

// A small plugin card: badge, title over a two-line description, and a trailing control (the installed card's
// switch or the store card's install button). A tap anywhere else opens the plugin, unless `tapEnabled` is off.
Rectangle {
    id: card
    property var card: ({})
    property bool tapEnabled: true
    default property alias trailing: trailingSlot.data
    signal opened()

    height: 86
    radius: 10
    color: hover.hovered && card.tapEnabled ? "#F7F8FA" : "white"
    border.color: "#E5E8EF"
    border.width: 1

    HoverHandler { id: hover }
    MouseArea {
        anchors.fill: parent
        enabled: card.tapEnabled
        cursorShape: Qt.PointingHandCursor
        onClicked: card.opened()
    }

    PluginBadge {
        id: badge
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        size: 34
        letter: card.card.badgeLetter || "P"
        badgeColor: card.card.badgeStart || "#E53935"
        imageSource: card.card.imageSource || ""
    }

    Column {
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: trailingSlot.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        PluginText {
            objectName: "cardTitle"
            width: parent.width
            text: card.card.title || ""
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        PluginText {
            objectName: "cardDescription"
            width: parent.width
            text: card.card.description || ""
            font.pixelSize: 12
            color: "#8A919F"
            wrapMode: Text.Wrap
            maximumLineCount: 2
            lineHeight: 1.2
        }
    }

    Item {
        id: trailingSlot
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
