import QtQuick
import Dorvane

// A section caption of the output catalog with its arrow: upright while the section is open, a quarter turn
// counter-clockwise while it is folded. A tap folds or opens it.
Item {
    id: header
    property string title: ""
    property bool expanded: true
    signal toggled()

    width: parent ? parent.width : implicitWidth
    height: 32

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            objectName: "catalogSectionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: header.title
            font.pixelSize: 14
            font.weight: Font.Medium
            color: "#A6000000"
        }
        VmIcon {
            objectName: "catalogSectionArrow"
            anchors.verticalCenter: parent.verticalCenter
            icon: 59083
            size: 14
            color: "#A6000000"
            rotation: header.expanded ? 0 : -90
            Behavior on rotation { NumberAnimation { duration: 160 } }
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: header.toggled()
    }
}
