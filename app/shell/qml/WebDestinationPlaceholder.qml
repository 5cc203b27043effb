import QtQuick

// Stands in for the embedded web screen of a web destination: the address it would load.
Rectangle {
    property url url
    objectName: "webDestination"
    color: "#FFFFFF"
    ShellText {
        objectName: "webDestinationUrl"
        anchors.centerIn: parent
        text: parent.url
        font.pixelSize: 14
        color: "#86909C"
    }
}
