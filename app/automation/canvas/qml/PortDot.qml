import QtQuick
import Dorvane

// A connection port on a node card's side: a ringed dot that grows from 12 to 16 while hovered (to the right
// and downwards from its top-left corner). It reports taps, and drags when `draggable`, with the movement in
// screen pixels (see automation/canvas/node_card_style.h).
Item {
    id: dot
    property color portColor: "#98A2B3"
    property bool draggable: false
    readonly property bool hovered: area.containsMouse
    readonly property var look: NodeCardStyle.portDot(portColor, hovered)

    signal tapped()
    signal dragStarted()
    signal dragUpdated(real dx, real dy)
    signal dragEnded()

    width: look.diameter
    height: look.diameter
    Behavior on width { NumberAnimation { duration: NodeCardStyle.portAnimationMs } }
    Behavior on height { NumberAnimation { duration: NodeCardStyle.portAnimationMs } }

    LayeredShadow {
        layers: dot.look.shadowLayers
        radius: dot.width / 2
        offsetY: dot.look.shadowOffsetY
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: dot.look.fill
        border.color: dot.look.borderColor
        border.width: dot.look.borderWidth
    }

    MouseArea {
        id: area
        objectName: "portDotArea"
        property point last
        property point pressedAt
        property bool dragging: false

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        preventStealing: true

        onPressed: mouse => {
            pressedAt = mapToItem(null, mouse.x, mouse.y);
            last = pressedAt;
            dragging = false;
        }
        onPositionChanged: mouse => {
            if (!pressed || !dot.draggable) return;
            const p = mapToItem(null, mouse.x, mouse.y);
            if (!dragging) {
                if (Math.hypot(p.x - pressedAt.x, p.y - pressedAt.y) < NodeCardStyle.dragThreshold) return;
                dragging = true;
                dot.dragStarted();
            }
            dot.dragUpdated(p.x - last.x, p.y - last.y);
            last = p;
        }
        onReleased: mouse => {
            if (dragging) {
                dragging = false;
                dot.dragEnded();
            } else if (contains(Qt.point(mouse.x, mouse.y))) {
                dot.tapped();
            }
        }
        onCanceled: {
            if (dragging) {
                dragging = false;
                dot.dragEnded();
            }
        }
    }
}
