import QtQuick

// A destination whose screen is still to come: its name, centred.
Rectangle {
    property string title: ""
    color: "#F7F8FA"
    ShellText {
        objectName: "featureTitle"
        anchors.centerIn: parent
        text: parent.title
        font.pixelSize: 18
        color: "#86909C"
    }
}
