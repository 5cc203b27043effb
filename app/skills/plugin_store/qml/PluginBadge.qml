import QtQuick
import Dorvane

// A plugin's square badge: its icon picture, or (without one, or when it cannot be loaded) its letter in white on
// the badge colour. The controller gives the letter, the colour and the picture's address (empty: the letter).
Rectangle {
    id: badge
    property string letter: "P"
    property color badgeColor: "#E53935"
    property string imageSource: ""
    property real size: 34

    width: size
    height: size
    radius: size > 34 ? 12 : 8
    color: "white"
    clip: true

    Rectangle {
        objectName: "badgeLetterView"
        anchors.fill: parent
        radius: badge.radius
        color: badge.badgeColor
        visible: picture.status !== Image.Ready

        Text {
            objectName: "badgeLetter"
            anchors.centerIn: parent
            text: badge.letter
            color: "white"
            font.family: "Noto Sans CJK SC"
            font.bold: true
            font.pixelSize: badge.size >= 60 ? 24 : 14
            maximumLineCount: 1
        }
    }

    Image {
        id: picture
        objectName: "badgeImage"
        anchors.fill: parent
        source: badge.imageSource
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: status === Image.Ready
    }
}
