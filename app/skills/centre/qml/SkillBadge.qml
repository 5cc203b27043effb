import QtQuick
import Dorvane

// A rounded square in the badge colours of `seed` with one white bold letter.
Rectangle {
    id: badge
    property string seed: ""
    property string letter: "S"
    property real size: 30
    readonly property var colors: SkillBadges.colors(seed)

    objectName: "skillBadge"
    width: size
    height: size
    radius: Math.round(size * 0.26)
    color: colors.background
    border.color: colors.border
    border.width: 1
    Text {
        objectName: "skillBadgeLetter"
        anchors.centerIn: parent
        text: badge.letter
        color: "white"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: Math.round(badge.size * 0.47)
        font.bold: true
    }
}
