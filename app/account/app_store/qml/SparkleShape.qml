import QtQuick
import QtQuick.Shapes

// A four-pointed sparkle filling the item.
Shape {
    id: sparkle
    property color color: "white"
    readonly property real w: width
    readonly property real h: height
    antialiasing: true

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillColor: sparkle.color
        startX: sparkle.w / 2; startY: 0
        PathQuad { x: sparkle.w; y: sparkle.h / 2; controlX: sparkle.w * 0.58; controlY: sparkle.h * 0.42 }
        PathQuad { x: sparkle.w / 2; y: sparkle.h; controlX: sparkle.w * 0.58; controlY: sparkle.h * 0.58 }
        PathQuad { x: 0; y: sparkle.h / 2; controlX: sparkle.w * 0.42; controlY: sparkle.h * 0.58 }
        PathQuad { x: sparkle.w / 2; y: 0; controlX: sparkle.w * 0.42; controlY: sparkle.h * 0.42 }
    }
}
