import QtQuick

// A small grey chip of the expert detail's header: an icon (a Component) and a text.
Rectangle {
    id: chip
    property string text: ""
    property Component icon: null

    width: chipRow.implicitWidth + 16
    height: 22
    radius: 11
    color: "#F2F3F5"
    Row {
        id: chipRow
        anchors.centerIn: parent
        spacing: 4
        Loader {
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: chip.icon
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 12
            color: "#86909C"
        }
    }
}
