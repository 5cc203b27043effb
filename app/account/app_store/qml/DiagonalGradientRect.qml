import QtQuick
import QtQuick.Shapes

// A rounded rectangle filled with a gradient that runs from its top-left to its bottom-right corner.
Shape {
    id: shape
    // Colour values (not texts), two or three.
    property var colors: [Qt.rgba(1, 1, 1, 1), Qt.rgba(0, 0, 0, 1)]
    property real radius: 0
    readonly property real r: Math.min(radius, width / 2, height / 2)

    // The middle colour of three, or the halfway mix of two.
    function middle() {
        if (colors.length > 2) return colors[1]
        const a = colors[0]
        const b = colors[colors.length - 1]
        return Qt.rgba((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, (a.a + b.a) / 2)
    }

    antialiasing: true

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: LinearGradient {
            x1: 0; y1: 0
            x2: shape.width; y2: shape.height
            GradientStop { position: 0; color: shape.colors[0] }
            GradientStop { position: 0.5; color: shape.middle() }
            GradientStop { position: 1; color: shape.colors[shape.colors.length - 1] }
        }
        startX: shape.r; startY: 0
        PathLine { x: shape.width - shape.r; y: 0 }
        PathArc { x: shape.width; y: shape.r; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: shape.width; y: shape.height - shape.r }
        PathArc { x: shape.width - shape.r; y: shape.height; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: shape.r; y: shape.height }
        PathArc { x: 0; y: shape.height - shape.r; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: 0; y: shape.r }
        PathArc { x: shape.r; y: 0; radiusX: shape.r; radiusY: shape.r }
    }
}
