import QtQuick
import QtQuick.Shapes

// The few line icons of the login and update views, drawn on a 24 × 24 grid and scaled to the item's size.
// kind: "refresh", "close", "update", "check", "alert", "tick".
Item {
    id: icon
    property string kind: "refresh"
    property color color: "#1F2329"
    property real lineWidth: 2

    implicitWidth: 24
    implicitHeight: 24

    // Up to three strokes an icon.
    readonly property var strokes: ({
        "refresh": ["M 19.5 12 A 7.5 7.5 0 1 1 16.2 5.8", "M 16.8 2.6 L 16.6 6.4 L 12.8 6.2"],
        "close": ["M 6 6 L 18 18", "M 18 6 L 6 18"],
        "update": ["M 12 3.5 L 12 14.5", "M 7.5 10 L 12 14.5 L 16.5 10", "M 4.5 15.5 L 4.5 19.5 L 19.5 19.5 L 19.5 15.5"],
        "check": ["M 12 2.8 A 9.2 9.2 0 1 1 11.99 2.8", "M 7.5 12.3 L 10.7 15.4 L 16.6 9.2"],
        "alert": ["M 12 2.8 A 9.2 9.2 0 1 1 11.99 2.8", "M 12 7.2 L 12 13", "M 12 16.4 L 12 16.6"],
        "tick": ["M 6.5 12.4 L 10.3 16 L 17.5 8.6"]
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
