import QtQuick
import Dorvane

// The selected card in the sidebar: a header with its type's tile, its title and summary, a divider, and the
// type's panel. The body belongs to the card's id: another card discards it (scroll position, loaded data,
// filters) and builds a fresh one.
Item {
    id: panel
    objectName: "resultCardDetailPanel"
    property var services: null
    property var card: ({})

    readonly property string cardId: card && card.id ? card.id : ""
    // The card whose body is built: the id is set while the panel is made and again when it is completed, and a
    // second body would ask the backend for its data again.
    property string bodyCardId: ""

    function rebuildBody() {
        if (body.status !== Loader.Null && bodyCardId === cardId) return
        bodyCardId = cardId
        body.source = ""
        if (!panel.cardId) return
        const chosen = CardSidebarRules.detailBody(card.cardType || "", card.detail)
        const properties = Object.assign({ services: panel.services }, chosen.properties)
        if (chosen.source === "") {
            body.setSource("qrc:/Dorvane/cards/detail/qml/ResultCardDetailEmpty.qml",
                           { message: "暂不支持该类型的结果详情" })
            return
        }
        body.setSource(chosen.source, properties)
    }
    onCardIdChanged: rebuildBody()
    Component.onCompleted: rebuildBody()

    Rectangle {
        id: tile
        x: 16
        y: 16
        width: 40
        height: 40
        radius: 8
        color: Qt.rgba(0x3F / 255, 0x59 / 255, 1, 0.1)
        VmIcon {
            anchors.centerIn: parent
            icon: panel.card.icon || 0
            size: 22
            color: "#3F59FF"
        }
    }
    Column {
        id: heading
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: tile.verticalCenter
        spacing: 2
        Text {
            objectName: "detailPanelTitle"
            width: parent.width
            text: panel.card.displayTitle || ""
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: "#1F2329"
        }
        Text {
            objectName: "detailPanelSummary"
            width: parent.width
            visible: text !== ""
            text: (panel.card.summary || "").trim()
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#8F959E"
        }
    }
    Rectangle {
        id: divider
        y: Math.max(tile.y + tile.height, heading.y + heading.height) + 12
        width: parent.width
        height: 1
        color: "#E8EAED"
    }
    Loader {
        id: body
        objectName: "detailPanelBody"
        anchors.top: divider.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
