import QtQuick
import QtQuick.Shapes

// A glyph given as SVG path data on a 24 × 24 grid (NodeCardStyle), drawn `size` pixels square in `color`:
// stroked with round ends, or filled.
Shape {
    id: glyph
    property string path: ""
    property bool filled: false
    property real strokeWidth: 1.8
    property real size: 13
    property color color: "#667085"

    width: size
    height: size
    antialiasing: true
    visible: path.length > 0

    ShapePath {
        scale: Qt.size(glyph.size / 24, glyph.size / 24)
        strokeColor: glyph.filled ? "transparent" : glyph.color
        strokeWidth: glyph.filled ? -1 : glyph.strokeWidth * glyph.size / 24
        fillColor: glyph.filled ? glyph.color : "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        PathSvg { path: glyph.path }
    }
}
