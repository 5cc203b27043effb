import QtQuick

// A soft shadow behind a rounded box of the parent's size: the stacked layers NodeCardStyle computes
// (`layers`: a list of {spread, color}), moved `offsetY` down.
Item {
    id: shadow
    property var layers: []
    property real radius: 0
    property real offsetY: 0

    anchors.fill: parent

    Repeater {
        model: shadow.layers
        Rectangle {
            required property var modelData
            x: -modelData.spread
            y: shadow.offsetY - modelData.spread
            width: shadow.width + 2 * modelData.spread
            height: shadow.height + 2 * modelData.spread
            radius: Math.max(0, shadow.radius + modelData.spread)
            color: modelData.color
        }
    }
}
