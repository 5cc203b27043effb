import QtQuick

// A soft shadow behind a rounded box of the parent's size: the stacked layers NodeCardStyle computes
// (`layers`: a list of {spread, color}), moved `offsetY` down. A change of the layers animates over `duration`
// milliseconds.
Item {
    id: shadow
    property var layers: []
    property real radius: 0
    property real offsetY: 0
    property int duration: 0

    anchors.fill: parent

    Repeater {
        // The layer count is fixed by the look rules; a shorter list leaves the other layers clear.
        model: shadow.layers.length
        Rectangle {
            required property int index
            readonly property var entry: shadow.layers[index]
            property real spread: entry ? entry.spread : 0
            x: -spread
            y: shadow.offsetY - spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: Math.max(0, shadow.radius + spread)
            color: entry ? entry.color : "transparent"
            Behavior on spread { NumberAnimation { duration: shadow.duration } }
            Behavior on color { ColorAnimation { duration: shadow.duration } }
        }
    }
}
