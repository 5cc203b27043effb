import QtQuick
import QtQuick.Shapes

// A filled arrow pointing right, drawn in a 16 x 16 box scaled to the item's size: a shaft with a round end and a
// head whose arms end round.
Item {
    id: arrow
    property color color: "#73000000"

    implicitWidth: 16
    implicitHeight: 16

    Shape {
        anchors.fill: parent
        antialiasing: true
        transform: Scale { xScale: arrow.width / 16; yScale: arrow.height / 16 }

        ShapePath {
            fillColor: arrow.color
            strokeColor: "transparent"
            // The shaft, from its round end at the left to the head.
            startX: 2.2; startY: 7.16
            PathLine { x: 12.2; y: 7.16 }
            // The upper arm back to its round end and in again.
            PathLine { x: 7.7; y: 2.7 }
            PathArc { x: 8.7; y: 1.7; radiusX: 0.72; radiusY: 0.72 }
            PathLine { x: 14.4; y: 7.35 }
            PathArc { x: 14.4; y: 8.65; radiusX: 0.9; radiusY: 0.9 }
            // The lower arm.
            PathLine { x: 8.7; y: 14.3 }
            PathArc { x: 7.7; y: 13.3; radiusX: 0.72; radiusY: 0.72 }
            PathLine { x: 12.2; y: 8.61 }
            PathLine { x: 2.2; y: 8.61 }
            PathArc { x: 2.2; y: 7.16; radiusX: 0.725; radiusY: 0.725 }
        }
    }
}
