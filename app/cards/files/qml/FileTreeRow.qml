import QtQuick
import Dorvane

// One row of the file tree: indented by its depth, a chevron for a folder (upright while open; a small spinner in
// its place while the folder is listed to open it), the folder glyph or the file's icon, and the name. A click
// opens or closes a folder or opens a file; a right click asks for the context menu.
Rectangle {
    id: row
    required property string name
    required property string path
    required property bool isDirectory
    required property bool isExpanded
    required property int depth
    required property bool isLoading

    signal clicked()
    signal contextMenuAsked(real x, real y)

    objectName: "fileTreeRow"
    height: 32
    color: mouse.containsMouse ? "#F2F3F5" : "transparent"
    radius: 4

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 8 + 16 * row.depth
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Item {
            width: 16
            height: 16
            VmIcon {
                objectName: "fileTreeChevron"
                anchors.fill: parent
                visible: row.isDirectory && !row.isLoading
                icon: 59083
                size: 16
                color: "#73000000"
                rotation: row.isExpanded ? 0 : -90
            }
            Spinner {
                objectName: "fileTreeRowLoading"
                anchors.centerIn: parent
                width: 12
                height: 12
                lineWidth: 1.5
                visible: row.isLoading
            }
        }
        VmIcon {
            visible: row.isDirectory
            icon: 59062
            size: 16
            color: "#F5A623"
        }
        WorkspaceFileIcon {
            visible: !row.isDirectory
            fileName: row.name
        }
        WorkspaceText {
            objectName: "fileTreeRowName"
            width: parent.width - 16 * 2 - 4 * 2
            text: row.name
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: function (event) {
            if (event.button === Qt.LeftButton) row.clicked()
        }
        onReleased: function (event) {
            if (event.button === Qt.RightButton) row.contextMenuAsked(event.x, event.y)
        }
    }
}
