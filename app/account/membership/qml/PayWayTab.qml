import QtQuick
import Dorvane

// One half of the pay-way selector: the way's picture (or its fallback glyph when the picture cannot be loaded)
// and its name; white with semi-bold text when selected.
Rectangle {
    id: tab
    property string label: ""
    property url imageSource
    property int fallbackIcon: 0
    property color fallbackColor: "#1F2329"
    property bool selected: false
    signal activated()

    radius: 6
    color: selected ? "#FFFFFF" : "transparent"

    Row {
        anchors.centerIn: parent
        spacing: 6
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            Image {
                id: picture
                anchors.fill: parent
                source: tab.imageSource
                sourceSize: Qt.size(36, 36)
                visible: status === Image.Ready
            }
            VmIcon {
                anchors.centerIn: parent
                visible: picture.status === Image.Error
                icon: tab.fallbackIcon
                size: 18
                color: tab.fallbackColor
            }
        }
        MemberText {
            anchors.verticalCenter: parent.verticalCenter
            text: tab.label
            font.pixelSize: 14
            font.weight: tab.selected ? Font.DemiBold : Font.Normal
            color: tab.selected ? "#1F2329" : "#86909C"
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tab.activated()
    }
}
