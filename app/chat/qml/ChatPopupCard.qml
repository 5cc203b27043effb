import QtQuick

// The white rounded card every popup of the configuration bar is drawn in.
Rectangle {
    radius: 12
    color: "white"
    border.color: "#E8EAED"
    clip: true
    // Taps on the card's own surface stay on the card (the layer under it closes the popup).
    MouseArea { anchors.fill: parent; z: -1 }
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.margins: -3
        radius: 15
        color: "#14000000"
    }
}
