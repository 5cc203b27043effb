import QtQuick
import QtQuick.Controls
import Dorvane

// The previews of the opened files: a row of file tabs (the active one shaded) above the content of the active
// file, or "选择一个文件以预览" when no file is active. The sidebar's own tab bar sits above it.
Item {
    id: cover
    property CardServices services: null
    readonly property var sidebar: services ? services.sidebar : null
    readonly property var files: sidebar ? sidebar.openedFiles : []
    readonly property int activeIndex: sidebar && sidebar.activePreviewFileIndex >= 0
        && sidebar.activePreviewFileIndex < files.length ? sidebar.activePreviewFileIndex : -1

    objectName: "filePreviewCover"

    // The active tab is scrolled into view.
    function revealActiveTab() {
        if (activeIndex >= 0)
            tabs.positionViewAtIndex(activeIndex, ListView.Contain)
    }
    onActiveIndexChanged: revealActiveTab()
    Component.onCompleted: revealActiveTab()

    WorkspaceFileActions {
        id: actions
        services: cover.services
    }

    ListView {
        id: tabs
        objectName: "fileTabBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        height: 40
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: cover.files
        delegate: Item {
            required property var modelData
            required property int index
            width: tab.width
            height: tabs.height
            FileTab {
                id: tab
                anchors.verticalCenter: parent.verticalCenter
                fileName: modelData.name
                active: index === cover.activeIndex
                onTapped: actions.activateFile(index)
                onCloseTapped: actions.closeFile(index)
            }
        }
    }

    Rectangle {
        id: line
        anchors.top: tabs.bottom
        width: parent.width
        height: 1
        color: "#EEF0F2"
    }

    FileContentView {
        anchors.top: line.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: cover.activeIndex >= 0
        services: cover.services
        path: cover.activeIndex >= 0 ? cover.files[cover.activeIndex].path : ""
        name: cover.activeIndex >= 0 ? cover.files[cover.activeIndex].name : ""
    }

    WorkspaceText {
        objectName: "filePreviewNone"
        anchors.centerIn: parent
        visible: cover.activeIndex < 0
        text: "选择一个文件以预览"
        color: "#8F959E"
    }
}
