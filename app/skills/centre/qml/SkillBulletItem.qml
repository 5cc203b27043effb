import QtQuick
import QtQuick.Layouts

// A small grey dot by the first line of a wrapping text.
RowLayout {
    id: bullet
    property string text: ""
    spacing: 8
    Item {
        Layout.alignment: Qt.AlignTop
        width: 6
        height: label.font.pixelSize * 1.5
        Rectangle {
            anchors.centerIn: parent
            width: 4
            height: 4
            radius: 2
            color: "#86909C"
        }
    }
    Text {
        id: label
        objectName: "skillBulletText"
        Layout.fillWidth: true
        text: bullet.text
        wrapMode: Text.Wrap
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
        lineHeight: 1.5
        color: "#4E5969"
    }
}
