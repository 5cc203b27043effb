import QtQuick
import QtQuick.Shapes

// A 1-pixel strip crossed along its middle by light grey dashes: 4 pixels drawn, 4 left blank, from the left
// edge; the last dash is cut at the right edge.
Item {
    id: line
    implicitHeight: 1
    clip: true

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "#E5E5E5"
            strokeWidth: 1
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            strokeStyle: ShapePath.DashLine
            dashPattern: [4, 4]
            startX: 0
            startY: line.height / 2
            PathLine { x: line.width; y: line.height / 2 }
        }
    }
}
