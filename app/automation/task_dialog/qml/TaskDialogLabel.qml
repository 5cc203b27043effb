import QtQuick

// A field label of the scheduled-task form; a required field's label ends in a red "*".
Row {
    id: label
    property string text: ""
    property bool required: false
    readonly property string label: required ? text + " *" : text

    spacing: 0
    Text {
        text: label.text
        color: "#1F2329"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        font.weight: Font.Medium
        textFormat: Text.PlainText
    }
    Text {
        visible: label.required
        text: " *"
        color: "#F53F3F"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        textFormat: Text.PlainText
    }
}
