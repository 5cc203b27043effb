import QtQuick
import QtQuick.Layouts
import Dorvane

// A button of the skill centre: a text with an optional leading glyph, outlined unless given a fill.
Rectangle {
    id: button
    property string text: ""
    property int icon: 0
    property color fill: "white"
    property bool filled: false
    property color textColor: "#1F2329"
    signal clicked()

    implicitWidth: row.implicitWidth + 28
    implicitHeight: 32
    radius: 6
    color: fill
    border.color: filled ? fill : "#C9CDD4"
    border.width: 1
    opacity: enabled ? (area.containsMouse ? 0.88 : 1) : 0.45
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        VmIcon {
            visible: button.icon > 0
            icon: button.icon
            size: 14
            color: button.textColor
        }
        Text {
            text: button.text
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 13
            color: button.textColor
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
