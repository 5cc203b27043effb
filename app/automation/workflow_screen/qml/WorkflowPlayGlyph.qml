import QtQuick
import QtQuick.Shapes

// A play triangle with rounded joins, filling its square box.
Shape {
    id: glyph
    property color color: "white"
    implicitWidth: 14
    implicitHeight: 14
    antialiasing: true
    ShapePath {
        fillColor: glyph.color
        strokeColor: glyph.color
        strokeWidth: 1.5
        joinStyle: ShapePath.RoundJoin
        startX: glyph.width * 0.25; startY: glyph.height * 0.15
        PathLine { x: glyph.width * 0.85; y: glyph.height * 0.5 }
        PathLine { x: glyph.width * 0.25; y: glyph.height * 0.85 }
        PathLine { x: glyph.width * 0.25; y: glyph.height * 0.15 }
    }
}
