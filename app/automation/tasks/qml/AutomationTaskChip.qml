import QtQuick

// A small rounded, bordered one-line label of a task row; it ends in an ellipsis past `maxWidth`.
Rectangle {
    id: chip
    property string text: ""
    property real maxWidth: 180
    property color textColor: "#4E5969"

    implicitWidth: Math.min(maxWidth, label.implicitWidth + 16)
    implicitHeight: 22
    radius: 4
    color: "#F7F8FA"
    border.width: 1
    border.color: "#E5E6EB"
    Text {
        id: label
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        text: chip.text
        color: chip.textColor
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 12
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
    }
}
