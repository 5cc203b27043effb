import QtQuick

// An app's icon: a rounded square in the app's three colours with a soft shadow and one white letter.
Item {
    id: icon
    property string letter: "A"
    property var colors: [Qt.rgba(0.49, 0.48, 0.92, 1), Qt.rgba(0.37, 0.36, 0.9, 1), Qt.rgba(0.25, 0.24, 0.84, 1)]
    property color shadowColor: colors[2]
    implicitWidth: 36
    implicitHeight: 36

    Rectangle {
        x: 0; y: 2
        width: parent.width
        height: parent.height
        radius: parent.width * 0.2237
        color: Qt.rgba(icon.shadowColor.r, icon.shadowColor.g, icon.shadowColor.b, 0.45)
    }
    DiagonalGradientRect {
        anchors.fill: parent
        radius: parent.width * 0.2237
        colors: icon.colors
    }
    Text {
        objectName: "appIconLetter"
        anchors.centerIn: parent
        text: icon.letter
        color: "white"
        font.pixelSize: Math.round(parent.height * 0.5)
        font.weight: Font.Bold
    }
}
