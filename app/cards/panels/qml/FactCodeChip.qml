import QtQuick
import QtQuick.Controls
import Dorvane

// What resting the pointer on one chip of a card's markdown does: made over the chip (the markdown's chip
// delegate, inside a Loader that holds `chip` and `textItem`). The chip itself is part of the text; its popover
// lives in the window's overlay, placed from the chip's rectangle in the text.
Item {
    id: chipHover
    objectName: "factCodeChip"

    property CardServices services: null
    readonly property var chip: parent ? parent.chip : null
    readonly property Item textItem: parent ? parent.textItem : null
    // The chip's hover state (what the popover shows).
    readonly property FactCodeHover hover: chipState
    readonly property bool hovered: chip !== null && textItem !== null && textItem.hoveredLink === chip.link

    onHoveredChanged: hovered ? chipState.chipEntered() : chipState.chipExited()
    Component.onDestruction: chipState.chipGone()

    FactCodeHover {
        id: chipState
        objectName: "factCodeHover"
        services: chipHover.services
        link: chipHover.chip ? chipHover.chip.link : ""
    }

    // The chip's rectangle in the overlay's coordinates, with the chip's padding (4 left and right, 1 above and below).
    function chipRect() {
        const overlay = popover.parent
        if (!textItem || !overlay || !chip) return null
        const first = textItem.positionToRectangle(chip.start)
        const last = textItem.positionToRectangle(chip.end)
        const sameLine = Math.abs(first.y - last.y) < 1
        const right = sameLine ? last.x : textItem.width
        const topLeft = textItem.mapToItem(overlay, first.x - 4, first.y - 1)
        return Qt.rect(topLeft.x, topLeft.y, right - first.x + 8, first.height + 2)
    }

    FactCodePopoverCard {
        id: popover
        objectName: "factCodePopover"
        parent: chipHover.Overlay.overlay
        hover: chipState
        visible: chipState.open && place !== null
        z: 1000
        // Worked out whenever the popover is drawn: from where the chip is now.
        readonly property var place: {
            if (!chipState.open) return null
            popover.height; chipHover.textItem && chipHover.textItem.contentHeight
            const rect = chipHover.chipRect()
            if (!rect || !parent) return null
            return chipState.placement(rect, Qt.size(parent.width, parent.height), popover.height)
        }
        x: place ? place.x : 0
        y: place ? place.y : 0
    }
}
