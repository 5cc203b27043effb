import QtQuick

// A crossed-out video camera: the guide's video could not be played.
Item {
    id: icon
    property color color: Qt.rgba(1, 1, 1, 0.55)
    width: 56
    height: 40

    Rectangle {
        x: 4
        y: 8
        width: 34
        height: 24
        radius: 5
        color: "transparent"
        border.color: icon.color
        border.width: 3
    }
    // The lens: a small wedge beside the body.
    Rectangle {
        x: 40
        y: 13
        width: 12
        height: 14
        radius: 3
        color: "transparent"
        border.color: icon.color
        border.width: 3
    }
    Rectangle {
        anchors.centerIn: parent
        width: 60
        height: 3
        radius: 1.5
        rotation: 35
        color: icon.color
    }
}
