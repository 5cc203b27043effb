import QtQuick
import Dorvane

// The workspace tab: a bar with the working folder (a click reports it), then the collapsible section "文件目录"
// with the folder's tree. Files and folders are reported, not acted on, except that "打开文件夹" also opens the
// folder on the desktop.
Item {
    id: panel
    property CardServices services: null
    readonly property var files: services ? services.files : null
    readonly property string folder: files ? files.folder : ""
    property bool sectionOpen: true

    signal fileOpened(string path, string name)
    signal folderOpened(string path)
    signal pathTapped(string path)

    objectName: "workspacePanel"

    WorkspaceFileActions {
        id: actions
        services: panel.services
    }

    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Rectangle {
            id: pathBar
            objectName: "workspacePathBar"
            width: parent.width
            height: 36
            radius: 6
            color: pathMouse.containsMouse ? "#F0F2FF" : "#F7F8FA"
            readonly property color tint: pathMouse.containsMouse ? "#3F59FF" : "#73000000"

            Row {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 6
                VmIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: 59062
                    size: 16
                    color: pathBar.tint
                }
                WorkspaceText {
                    objectName: "workspacePathText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 16 * 2 - 6 * 2
                    text: panel.folder.trim() === "" ? "未设置工作空间" : panel.folder
                    color: pathBar.tint
                    font.pixelSize: 13
                    elide: Text.ElideMiddle
                }
                PathBarArrow {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    color: pathBar.tint
                }
            }
            MouseArea {
                id: pathMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: panel.pathTapped(panel.folder)
            }
        }

        Item {
            id: header
            objectName: "workspaceSectionHeader"
            width: parent.width
            height: 32
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                WorkspaceText {
                    text: "文件目录"
                    font.pixelSize: 16
                    font.weight: Font.Medium
                }
                VmIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: 59083
                    size: 16
                    color: "#73000000"
                    rotation: panel.sectionOpen ? 0 : -90
                    Behavior on rotation { NumberAnimation { duration: 160 } }
                }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: panel.sectionOpen = !panel.sectionOpen
            }
        }

        FileTreeView {
            width: parent.width
            height: parent.height - pathBar.height - header.height - parent.spacing * 2
            visible: panel.sectionOpen
            tree: panel.files ? panel.files.tree : null
            onFileOpened: function (path, name) { panel.fileOpened(path, name) }
            onFolderOpened: function (path) {
                panel.folderOpened(path)
                actions.openFolder(path)
            }
        }
    }
}
