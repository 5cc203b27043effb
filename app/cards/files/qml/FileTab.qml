import QtQuick
import Dorvane

// One file tab: the file's icon, its name (cut beyond 120 pixels) and a close button; shaded while it is the
// active preview, lighter while the pointer is over it.
Rectangle {
    id: tab
    property string fileName: ""
    property bool active: false

    signal tapped()
    signal closeTapped()

    objectName: "fileTab"
    height: 32
    width: content.implicitWidth + 16
    radius: 6
    color: active ? "#EBEDF0" : (mouse.containsMouse ? "#F5F6F7" : "transparent")

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: tab.tapped()
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        WorkspaceFileIcon {
            anchors.verticalCenter: parent.verticalCenter
            fileName: tab.fileName
        }
        WorkspaceText {
            objectName: "fileTabName"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 120)
            text: tab.fileName
            font.pixelSize: 13
        }
        VmIcon {
            objectName: "fileTabClose"
            anchors.verticalCenter: parent.verticalCenter
            icon: 59105
            size: 16
            color: closeMouse.containsMouse ? "#1F2329" : "#8F959E"
            MouseArea {
                id: closeMouse
                anchors.fill: parent
                anchors.margins: -2
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: tab.closeTapped()
            }
        }
    }
}
