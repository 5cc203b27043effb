import QtQuick

// A section's title; beside it, in amber, the error text when its half of the load failed.
Row {
    id: title
    property string text: ""
    property string error: ""
    property color errorColor: "#B54708"

    spacing: 10
    height: 28
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: title.text
        color: "#1F2329"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 15
        font.weight: Font.Medium
        textFormat: Text.PlainText
    }
    Text {
        objectName: "automationSectionError"
        anchors.verticalCenter: parent.verticalCenter
        visible: title.error !== ""
        text: title.error
        color: title.errorColor
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
        textFormat: Text.PlainText
    }
}
