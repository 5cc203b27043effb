import QtQuick

// A section heading of the expert detail: a short accent bar and the text in bold.
Row {
    id: label
    property string text: ""
    spacing: 8
    topPadding: 6
    Rectangle {
        anchors.verticalCenter: labelText.verticalCenter
        width: 3
        height: 14
        radius: 1.5
        color: "#3F59FF"
    }
    Text {
        id: labelText
        text: label.text
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        font.bold: true
        color: "#1F2329"
    }
}
