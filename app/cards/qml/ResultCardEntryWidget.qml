import QtQuick
import Dorvane

// A result card in the timeline. `card`: the card's QML map; `services`: the CardServices (null in a bare view:
// nothing is selected and a tap does nothing); `bubbleMaxWidth`: the widest a chat bubble may be (the timeline's). Only the bubble of the selected card (same id) carries the selected
// border; a tap on a card with a detail view opens it.
Item {
    id: view
    objectName: "resultCard"
    property var card
    property bool joinsPrevious: false
    property var services: null
    readonly property var sidebar: services ? services.sidebar : null
    readonly property bool interactive: !!(card && card.interactive)
    readonly property bool selected: interactive && !!sidebar && sidebar.selectedCardId === card.id
    property real bubbleMaxWidth: width

    implicitHeight: bubble.height + bubble.y

    ChatResultCardBubble {
        id: bubble
        x: 18
        y: view.joinsPrevious ? 0 : 12
        width: Math.min(view.bubbleMaxWidth, view.width - 36)
        card: view.card
        selected: view.selected
        interactive: view.interactive
        onTapped: if (view.services) view.services.openResultCard(view.card, view)
    }
}
