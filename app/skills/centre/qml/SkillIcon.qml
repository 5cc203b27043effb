import QtQuick
import Dorvane

// A store skill's icon: the picture at `source`, cropped to fill, or the letter badge while there is none or it
// fails to load.
Item {
    id: icon
    property string source: ""
    property string seed: ""
    property string letter: "S"
    property real size: 34

    width: size
    height: size
    SkillBadge {
        objectName: "skillIconBadge"
        visible: picture.status !== Image.Ready
        size: icon.size
        seed: icon.seed
        letter: icon.letter
    }
    Image {
        id: picture
        objectName: "skillIconPicture"
        anchors.fill: parent
        visible: status === Image.Ready
        source: icon.source.trim()
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        cache: false
        sourceSize: Qt.size(Math.ceil(icon.size * 2), Math.ceil(icon.size * 2))
    }
    Rectangle {
        visible: picture.visible
        anchors.fill: parent
        radius: Math.round(icon.size * 0.26)
        color: "transparent"
        border.color: "#E5E6EB"
        border.width: 1
    }
}
