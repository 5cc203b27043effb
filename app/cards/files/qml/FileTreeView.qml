import QtQuick
import QtQuick.Controls
import Dorvane

// The working folder's tree: a spinner while a new folder is listed, "加载失败: " with the error after a failed
// open, "空目录" for a folder with nothing to show, else one row per visible entry (only the rows on screen are
// made). A click on a folder opens or closes it, on a file reports it; a right click offers "打开文件夹" for the
// folder, or for the folder that holds the file.
Item {
    id: view
    // FileTreeModel
    property var tree: null

    signal fileOpened(string path, string name)
    signal folderOpened(string path)

    objectName: "fileTreeView"

    Spinner {
        objectName: "fileTreeLoading"
        anchors.centerIn: parent
        width: 20
        height: 20
        lineWidth: 2
        visible: view.tree !== null && view.tree.loading && view.tree.error === ""
    }

    WorkspaceText {
        objectName: "fileTreeError"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 32)
        visible: view.tree !== null && view.tree.error !== ""
        color: "#8F959E"
        text: "加载失败: " + (view.tree ? view.tree.error : "")
    }

    Column {
        objectName: "fileTreeEmpty"
        anchors.centerIn: parent
        spacing: 8
        visible: view.tree !== null && !view.tree.loading && view.tree.error === "" && view.tree.count === 0
        VmIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: 59062
            size: 40
            color: "#D0D3D6"
        }
        WorkspaceText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "空目录"
            color: "#8F959E"
        }
    }

    ListView {
        id: list
        objectName: "fileTreeList"
        anchors.fill: parent
        visible: view.tree !== null && !view.tree.loading && view.tree.error === ""
        clip: true
        model: view.tree
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        delegate: FileTreeRow {
            width: list.width
            onClicked: {
                if (isDirectory)
                    view.tree.toggleExpand(path)
                else
                    view.fileOpened(path, name)
            }
            onContextMenuAsked: function (x, y) {
                menu.folder = WorkspaceFileRules.contextFolder(path, isDirectory)
                const point = mapToItem(view, x, y)
                menu.popup(view, point.x, point.y)
            }
        }
    }

    Menu {
        id: menu
        objectName: "fileTreeMenu"
        property string folder: ""
        padding: 4
        background: Rectangle {
            implicitWidth: 140
            color: "#FFFFFF"
            radius: 6
            border.color: "#E5E6EB"
        }
        MenuItem {
            id: openFolderItem
            objectName: "fileTreeOpenFolder"
            height: 32
            contentItem: WorkspaceText { text: "打开文件夹"; leftPadding: 8 }
            background: Rectangle { radius: 4; color: openFolderItem.highlighted ? "#F2F3F5" : "transparent" }
            onTriggered: view.folderOpened(menu.folder)
        }
    }
}
