import QtQuick
import QtQuick.Layouts
import Dorvane

// A small grey chip: an icon (a glyph of the icon font, or the version's tag) and one line of text.
Rectangle {
    id: chip
    property string text: ""
    property int icon: 0  // 0: the tag
    property real maximumWidth: 400
    property string accessibleName: text

    objectName: "skillMetaChip"
    implicitWidth: Math.min(maximumWidth, row.implicitWidth + 16)
    implicitHeight: 24
    width: implicitWidth
    height: implicitHeight
    radius: 12
    color: "#F2F3F5"
    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleName

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 4
        VmIcon {
            visible: chip.icon > 0
            icon: chip.icon
            size: 13
            color: "#667085"
        }
        SkillTagIcon {
            visible: chip.icon === 0
            size: 13
        }
        Text {
            objectName: "skillMetaChipText"
            Layout.fillWidth: true
            text: chip.text
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 12
            color: "#4E5969"
        }
    }
}
