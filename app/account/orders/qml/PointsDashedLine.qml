import QtQuick

// A 1-pixel light grey dashed line: 4 pixels drawn, 4 left blank, from the left edge; the last dash is cut at the
// right edge.
Item {
    implicitHeight: 1

    Image {
        anchors.fill: parent
        source: "assets/dash_8x1.png"
        fillMode: Image.TileHorizontally
        horizontalAlignment: Image.AlignLeft
        smooth: false
    }
}
