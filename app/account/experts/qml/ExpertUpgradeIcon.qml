import QtQuick
import QtQuick.Shapes

// An arrow pointing up out of a bar (a newer version to fetch).
Shape {
    id: icon
    property real size: 14
    property color color: "#3F59FF"
    width: size
    height: size
    antialiasing: true
    ShapePath {
        strokeColor: icon.color
        strokeWidth: Math.max(1.2, icon.size / 10)
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        scale: Qt.size(icon.size / 24, icon.size / 24)
        PathSvg { path: "M12 17 L12 5 M6.5 10.5 L12 5 L17.5 10.5 M5 20.5 L19 20.5" }
    }
}
