import QtQuick

// The 4-pixel strip over the sidebar's left edge that resizes it: moving it left widens the sidebar. Movements
// are measured in the window, as the strip itself moves with the edge it drags.
Rectangle {
    id: handle
    required property var controller

    width: 4
    color: controller.dragging ? Qt.rgba(0x3F / 255, 0x59 / 255, 1, 0.3) : "transparent"

    MouseArea {
        id: drag
        property real lastX: 0
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.SplitHCursor
        preventStealing: true
        onPressed: mouse => {
            lastX = mapToItem(null, mouse.x, 0).x
            handle.controller.beginResize()
        }
        onPositionChanged: mouse => {
            if (!pressed) return
            const x = mapToItem(null, mouse.x, 0).x
            handle.controller.resizeBy(x - lastX)
            lastX = x
        }
        onReleased: handle.controller.endResize()
        onCanceled: handle.controller.endResize()
    }
}
