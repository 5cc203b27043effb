import QtQuick
import Dorvane

// One main tab of the right sidebar: its icon, 4 pixels, its label; the selected tab in the accent colour with a
// rounded bar under it.
Item {
    id: tab
    property string label: ""
    property int icon: 0
    property bool selected: false
    signal clicked()

    readonly property color tint: selected ? "#3F59FF" : "#A6000000"

    implicitWidth: content.implicitWidth
    height: 48

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        VmIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: tab.icon
            size: 16
            color: tab.tint
        }
        Text {
            objectName: "sidebarTabLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: tab.label
            font.pixelSize: 16
            font.weight: tab.selected ? Font.Medium : Font.Normal
            color: tab.tint
        }
    }
    Rectangle {
        objectName: "sidebarTabMark"
        visible: tab.selected
        width: 24
        height: 3
        radius: 1.5
        color: "#3F59FF"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tab.clicked()
    }
}
