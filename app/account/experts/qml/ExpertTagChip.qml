import QtQuick

// One tag filter chip of the expert store; a selected chip has the accent border, a tinted fill and accent text.
Rectangle {
    id: chip
    property string label: ""
    property bool selected: false
    signal tapped()

    width: chipText.implicitWidth + 24
    height: 28
    radius: 14
    color: selected ? "#EEF1FF" : (area.containsMouse ? "#F7F8FA" : "white")
    border.width: 1
    border.color: selected ? "#3F59FF" : "#E5E6EB"
    Text {
        id: chipText
        anchors.centerIn: parent
        text: chip.label
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
        color: chip.selected ? "#3F59FF" : "#4E5969"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.tapped()
    }
}
