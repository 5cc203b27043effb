import QtQuick
import Dorvane

// A pill with an icon and a label in the member centre's top bar; accent colours while hovered.
Rectangle {
    id: button
    property int icon: 0
    property string label: ""
    signal activated()

    readonly property bool hovered: mouse.containsMouse
    width: row.width + 28
    height: 34
    radius: height / 2
    color: hovered ? "#EEF1FE" : "#FFFFFF"
    border.width: 1
    border.color: hovered ? "#3F5BF6" : "#E5E6EB"

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        VmIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: button.icon
            size: 16
            color: button.hovered ? "#3F5BF6" : "#4E5969"
        }
        MemberText {
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            font.pixelSize: 13
            color: button.hovered ? "#3F5BF6" : "#1F2329"
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
}
