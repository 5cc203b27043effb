import QtQuick

// An order's state as a small coloured badge; the label and colours come from the order's card.
Rectangle {
    id: badge
    property string label: "-"
    property color textColor: "#8C8C8C"

    implicitWidth: labelText.implicitWidth + 16
    implicitHeight: 22
    radius: 4
    color: "#F0F0F0"

    Text {
        id: labelText
        objectName: "orderStateLabel"
        anchors.centerIn: parent
        text: badge.label
        textFormat: Text.PlainText
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 12
        color: badge.textColor
    }
}
