import QtQuick
import QtQuick.Shapes

// A four-pointed sparkle filling the item.
Shape {
    id: sparkle
    property color color: "white"
    antialiasing: true

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillColor: sparkle.color
        readonly property real w: sparkle.width
        readonly property real h: sparkle.height
        startX: w / 2; startY: 0
        PathQuad { x: w; y: h / 2; controlX: w * 0.58; controlY: h * 0.42 }
        PathQuad { x: w / 2; y: h; controlX: w * 0.58; controlY: h * 0.58 }
        PathQuad { x: 0; y: h / 2; controlX: w * 0.42; controlY: h * 0.58 }
        PathQuad { x: w / 2; y: 0; controlX: w * 0.42; controlY: h * 0.42 }
    }
}
