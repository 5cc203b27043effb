import QtQuick

// The white rounded card every popup of the configuration bar is drawn in.
Rectangle {
    radius: 12
    color: "white"
    border.color: "#E8EAED"
    clip: true
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.margins: -3
        radius: 15
        color: "#14000000"
    }
}
