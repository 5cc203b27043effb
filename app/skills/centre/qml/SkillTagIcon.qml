import QtQuick
import QtQuick.Shapes

// A price tag outline (the version chips).
Shape {
    id: tag
    property real size: 14
    property color color: "#667085"
    width: size
    height: size
    antialiasing: true
    ShapePath {
        strokeColor: tag.color
        strokeWidth: Math.max(1, tag.size / 12)
        fillColor: "transparent"
        joinStyle: ShapePath.RoundJoin
        startX: tag.size * 0.12; startY: tag.size * 0.12
        PathLine { x: tag.size * 0.52; y: tag.size * 0.12 }
        PathLine { x: tag.size * 0.9; y: tag.size * 0.5 }
        PathLine { x: tag.size * 0.5; y: tag.size * 0.9 }
        PathLine { x: tag.size * 0.12; y: tag.size * 0.52 }
        PathLine { x: tag.size * 0.12; y: tag.size * 0.12 }
    }
    Rectangle {
        x: tag.size * 0.27; y: tag.size * 0.27
        width: tag.size * 0.16; height: width; radius: width / 2
        color: tag.color
    }
}
