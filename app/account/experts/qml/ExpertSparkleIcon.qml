import QtQuick
import QtQuick.Shapes

// A four-pointed sparkle with a small companion star (the consult buttons and the consultation count).
Shape {
    id: icon
    property real size: 14
    property color color: "white"
    width: size
    height: size
    antialiasing: true
    ShapePath {
        strokeWidth: -1
        fillColor: icon.color
        scale: Qt.size(icon.size / 24, icon.size / 24)
        PathSvg {
            path: "M10 3 C10.9 8.2 12.8 10.1 18 11 C12.8 11.9 10.9 13.8 10 19 C9.1 13.8 7.2 11.9 2 11 "
                  + "C7.2 10.1 9.1 8.2 10 3 Z M18.5 14 C18.9 16.2 19.8 17.1 22 17.5 C19.8 17.9 18.9 18.8 18.5 21 "
                  + "C18.1 18.8 17.2 17.9 15 17.5 C17.2 17.1 18.1 16.2 18.5 14 Z"
        }
    }
}
