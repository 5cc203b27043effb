import QtQuick
import Dorvane

// The history bar's button that opens the catalog in a popup: a 24 × 24 rounded square with a soft shadow,
// faint grey while the popup is open or the pointer is over it, showing three lines.
Item {
    id: button
    property bool active: false
    signal toggled()

    width: 24
    height: 24

    Rectangle {
        // the soft shadow
        anchors.fill: face
        anchors.margins: -1
        anchors.topMargin: 0
        radius: face.radius + 1
        color: "#0F000000"
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: 6
        color: button.active || mouse.containsMouse ? "#0A000000" : "white"
        border.color: "#0D000000"
        border.width: 1

        // Three bars with round ends in a 15 × 15 box, drawn once.
        Canvas {
            objectName: "catalogMenuLines"
            anchors.centerIn: parent
            width: 15
            height: 15
            renderStrategy: Canvas.Immediate
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.fillStyle = Qt.rgba(0, 0, 0, 0.85)
                const h = 1.406
                const left = (width - 11.25) / 2
                const bars = [[2.58, 11.25], [6.798, 11.25], [11.016, 6.328]]
                for (const bar of bars) {
                    const top = bar[0], w = bar[1], r = h / 2
                    ctx.beginPath()
                    ctx.moveTo(left + r, top)
                    ctx.lineTo(left + w - r, top)
                    ctx.arc(left + w - r, top + r, r, -Math.PI / 2, Math.PI / 2, false)
                    ctx.lineTo(left + r, top + h)
                    ctx.arc(left + r, top + r, r, Math.PI / 2, 3 * Math.PI / 2, false)
                    ctx.closePath()
                    ctx.fill()
                }
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.toggled()
    }
}
