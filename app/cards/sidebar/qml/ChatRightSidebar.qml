import QtQuick
import QtQuick.Layouts
import Dorvane

// The panel at the right edge of a conversation: the tab bar ("输出结果", "工作空间", the collapse button), then
// the result tab (the catalog, or the opened cards' history bar over the selected card), the workspace tab, or,
// while files are open, their previews in place of either tab. Its left edge resizes it. Everything it shows
// lives in the sidebar's state, so hiding and showing it keeps tab, width, files and cards.
Item {
    id: rightSidebar
    objectName: "chatRightSidebar"
    property CardServices services: null

    readonly property var sidebarState: services ? services.sidebar : null
    readonly property int tab: sidebarState ? sidebarState.tab : 0
    readonly property bool filesOpen: !!sidebarState && sidebarState.openedFiles.length > 0
    readonly property bool showsCard: !!sidebarState && sidebarState.selectedCardId !== ""
                                      && sidebarState.openedCards.length > 0

    // The tabs as the sidebar's state numbers them.
    readonly property int resultTab: 0
    readonly property int workspaceTab: 1

    implicitWidth: sidebarState ? sidebarState.width : 450

    // Opening, previewing and tracking the working folder's files.
    WorkspaceFileActions {
        id: fileActions
        services: rightSidebar.services
    }

    RightSidebarController {
        id: controller
        services: rightSidebar.services
    }

    Rectangle {
        anchors.fill: parent
        color: "white"
    }
    Rectangle {
        width: 1
        height: parent.height
        color: "#E8EAED"
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 1
        spacing: 0

        // The main tab bar.
        Item {
            objectName: "sidebarTabBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            RightSidebarTabButton {
                id: resultTabButton
                objectName: "sidebarResultTab"
                x: 16
                label: "输出结果"
                icon: 59071
                selected: rightSidebar.tab === rightSidebar.resultTab
                onClicked: if (rightSidebar.sidebarState) rightSidebar.sidebarState.tab = rightSidebar.resultTab
            }
            RightSidebarTabButton {
                objectName: "sidebarWorkspaceTab"
                anchors.left: resultTabButton.right
                anchors.leftMargin: 40
                label: "工作空间"
                icon: selected ? 59068 : 59062
                selected: rightSidebar.tab === rightSidebar.workspaceTab
                onClicked: if (rightSidebar.sidebarState) rightSidebar.sidebarState.tab = rightSidebar.workspaceTab
            }
            RightSidebarCollapseButton {
                objectName: "sidebarCollapseButton"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                icon: 59114
                tooltip: "收起侧边栏"
                onPressed: if (rightSidebar.sidebarState) rightSidebar.sidebarState.visible = false
            }
            Rectangle {
                width: parent.width
                height: 1
                anchors.bottom: parent.bottom
                color: "#E8EAED"
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The previews of the opened files, over either tab.
            Loader {
                objectName: "filePreviewCoverSlot"
                anchors.fill: parent
                active: rightSidebar.filesOpen
                visible: active
                sourceComponent: FilePreviewCover { services: rightSidebar.services }
            }

            // The result tab: the catalog, or the history bar over the selected card. Rebuilt when it switches,
            // so the catalog's sections start open again.
            Loader {
                objectName: "resultTabContent"
                anchors.fill: parent
                active: !rightSidebar.filesOpen && rightSidebar.tab === rightSidebar.resultTab
                visible: active
                sourceComponent: rightSidebar.showsCard ? cardView : catalogView
            }

            // The workspace tab.
            Loader {
                objectName: "workspaceTabContent"
                anchors.fill: parent
                active: !rightSidebar.filesOpen && rightSidebar.tab === rightSidebar.workspaceTab
                visible: active
                sourceComponent: WorkspacePanel {
                    services: rightSidebar.services
                    onFileOpened: (path, name) => fileActions.openFile(path, name, false)
                    onFolderOpened: path => fileActions.trackDirPreview(path, false)
                    onPathTapped: path => {
                        fileActions.trackDirPreview(path, true)
                        fileActions.openFolder(path)
                    }
                }
            }
        }
    }

    Component {
        id: catalogView
        OutputResultCatalog {
            services: rightSidebar.services
            selectedId: rightSidebar.sidebarState ? rightSidebar.sidebarState.selectedCardId : ""
            compact: false
            onCardOpened: card => controller.openResultCard(card)
            onFileOpened: (path, name) => fileActions.openFile(path, name, true)
        }
    }
    Component {
        id: cardView
        Item {
            OutputResultHistoryBar {
                id: historyBar
                x: 16
                y: 8
                width: parent.width - 32
                services: rightSidebar.services
                openedCards: rightSidebar.sidebarState.openedCards
                selectedId: rightSidebar.sidebarState.selectedCardId
                onSelectRequested: card => controller.selectOpenedCard(card)
                onCloseRequested: card => controller.closeOpenedCard(card)
                onCardOpened: card => controller.openResultCard(card)
                onFileOpened: (path, name) => fileActions.openFile(path, name, true)
            }
            ResultCardDetailPanel {
                anchors.top: historyBar.bottom
                anchors.topMargin: 8
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                services: rightSidebar.services
                card: rightSidebar.sidebarState.selectedCard
            }
        }
    }

    RightSidebarResizeHandle {
        objectName: "sidebarResizeHandle"
        height: parent.height
        controller: controller
    }
}
