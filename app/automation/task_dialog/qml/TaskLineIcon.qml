import QtQuick
import QtQuick.Shapes

// The few line icons of the scheduled-task page and form that the icon font lacks, drawn on a 24 × 24 grid and
// scaled to the item's size. kind: "play", "pause", "hourglass", "equaliser".
Item {
    id: icon
    property string kind: "play"
    property color color: "#1F2329"
    property real lineWidth: 2.2

    implicitWidth: 16
    implicitHeight: 16

    readonly property var strokes: ({
        "play": ["M 7.5 4.8 L 18.5 12 L 7.5 19.2 Z"],
        "pause": ["M 8.5 5 L 8.5 19", "M 15.5 5 L 15.5 19"],
        "hourglass": ["M 6.5 3.5 L 17.5 3.5 M 6.5 20.5 L 17.5 20.5",
                      "M 7.5 3.5 C 7.5 9 16.5 9 16.5 12 C 16.5 15 7.5 15 7.5 20.5",
                      "M 16.5 3.5 C 16.5 9 7.5 9 7.5 12 C 7.5 15 16.5 15 16.5 20.5"],
        "equaliser": ["M 5 9 L 5 19", "M 12 4 L 12 19", "M 19 12 L 19 19"]
    })
    readonly property var current: strokes[kind] || []

    function strokeAt(index) { return index < current.length ? current[index] : "M 0 0" }
    function colorAt(index) { return index < current.length ? icon.color : "transparent" }

    Shape {
        width: 24
        height: 24
        scale: Math.min(icon.width, icon.height) / 24
        transformOrigin: Item.TopLeft
        antialiasing: true
        ShapePath {
            strokeColor: icon.colorAt(0)
            strokeWidth: icon.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.strokeAt(0) }
        }
        ShapePath {
            strokeColor: icon.colorAt(1)
            strokeWidth: icon.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.strokeAt(1) }
        }
        ShapePath {
            strokeColor: icon.colorAt(2)
            strokeWidth: icon.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.strokeAt(2) }
        }
    }
}
