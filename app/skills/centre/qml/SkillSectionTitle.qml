import QtQuick
import QtQuick.Layouts

// A section's title: a short red bar, the title, and the count in a small pill when one is given (count >= 0).
RowLayout {
    id: sectionTitle
    property string title: ""
    property int count: -1
    spacing: 8
    Rectangle {
        width: 3
        height: 14
        radius: 1.5
        color: "#F53F3F"
    }
    Text {
        objectName: "skillSectionTitleText"
        text: sectionTitle.title
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 16
        font.weight: Font.Medium
        color: "#1F2329"
    }
    Rectangle {
        objectName: "skillSectionCount"
        visible: sectionTitle.count >= 0
        implicitWidth: Math.max(22, countText.implicitWidth + 12)
        implicitHeight: 18
        radius: 9
        color: "#F2F3F5"
        Text {
            id: countText
            objectName: "skillSectionCountText"
            anchors.centerIn: parent
            text: String(sectionTitle.count)
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 12
            color: "#4E5969"
        }
    }
}
