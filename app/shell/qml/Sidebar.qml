import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The left column of the main screen, 208 pixels wide: the header with the collapse button, the two chat
// entries, then (scrolling) the web entries, "专家·技能", the cases or the add-first-case row and the history,
// and the footer (the user menu or the login button) at the bottom.
Rectangle {
    id: sidebar
    objectName: "sidebar"
    required property SidebarController controller
    property Component footer: null
    signal collapseRequested()

    width: 208
    color: "#FFFFFF"

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: "#E5E6EB"
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 16
            Layout.rightMargin: 12
            spacing: 8
            Image {
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32
                source: "../../backend/qml/assets/logo.png"
                sourceSize: Qt.size(64, 64)
                smooth: true
            }
            ShellText {
                objectName: "sidebarProductName"
                Layout.fillWidth: true
                text: "Dorvane"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            SidebarToggleButton {
                objectName: "sidebarCollapseButton"
                icon: 59114
                tooltip: "收起菜单"
                onPressed: sidebar.collapseRequested()
            }
        }

        Column {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 2
            Repeater {
                model: [0, 1]
                SidebarNavItem {
                    id: topEntry
                    required property int modelData
                    objectName: "navEntry" + modelData
                    label: sidebar.controller.itemLabel(modelData)
                    icon: sidebar.controller.itemIcon(modelData, false)
                    selectedIcon: sidebar.controller.itemIcon(modelData, true)
                    selected: sidebar.controller.isItemSelected(modelData)
                    Connections {
                        target: sidebar.controller
                        function onSelectionChanged() { topEntry.selected = sidebar.controller.isItemSelected(topEntry.modelData) }
                    }
                    onTapped: sidebar.controller.selectItem(modelData)
                }
            }
        }

        Flickable {
            id: scroller
            objectName: "sidebarScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 2
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 8
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                width: 4
                policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }

            Column {
                id: content
                x: 8
                width: scroller.width - 16
                spacing: 2

                Repeater {
                    model: [2, 3, 4, 5, 6]
                    SidebarNavItem {
                        id: listEntry
                        required property int modelData
                        objectName: "navEntry" + modelData
                        label: sidebar.controller.itemLabel(modelData)
                        icon: sidebar.controller.itemIcon(modelData, false)
                        selectedIcon: sidebar.controller.itemIcon(modelData, true)
                        selected: sidebar.controller.isItemSelected(modelData)
                        Connections {
                            target: sidebar.controller
                            function onSelectionChanged() { listEntry.selected = sidebar.controller.isItemSelected(listEntry.modelData) }
                        }
                        onTapped: sidebar.controller.selectItem(modelData)
                    }
                }
                ExpertSkillsNavItem {
                    controller: sidebar.controller
                    sidebarRight: sidebar.mapToItem(T.Overlay.overlay, sidebar.width, 0).x
                }

                Item { width: 1; height: 14 }
                Loader {
                    objectName: "caseGroupSlot"
                    active: sidebar.controller.hasCases && sidebar.controller.caseGroup !== null
                    visible: active
                    width: parent.width
                    sourceComponent: CaseSidebarGroup {
                        width: content.width
                        controller: sidebar.controller.caseGroup
                    }
                }
                Item {
                    objectName: "addFirstCaseRow"
                    visible: !sidebar.controller.hasCases
                    width: parent.width
                    height: 34
                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        ShellText {
                            objectName: "addFirstCaseLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: "案件"
                            font.pixelSize: 13
                            color: "#86909C"
                        }
                        SidebarArrow {
                            anchors.verticalCenter: parent.verticalCenter
                            expanded: true
                        }
                    }
                    SidebarIconButton {
                        objectName: "addFirstCaseButton"
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        icon: 59107
                        iconSize: 24
                        tooltip: "新建案件"
                        onPressed: sidebar.controller.requestAddFirstCase()
                    }
                }

                Column {
                    objectName: "historySection"
                    visible: sidebar.controller.historyVisible
                    width: parent.width
                    spacing: 2
                    Item { width: 1; height: 14 }
                    Item {
                        id: historyTitle
                        objectName: "historyTitle"
                        width: parent.width
                        height: 30
                        property bool hovered: titleMouse.containsMouse
                        Row {
                            anchors.left: parent.left
                            anchors.leftMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            ShellText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "历史记录"
                                font.pixelSize: 13
                                color: "#86909C"
                            }
                            SidebarArrow {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: historyTitle.hovered
                                expanded: !sidebar.controller.historyCollapsed
                            }
                        }
                        MouseArea {
                            id: titleMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: sidebar.controller.toggleHistory()
                        }
                    }
                    Repeater {
                        model: sidebar.controller.historyCollapsed ? null : sidebar.controller.history
                        ChatSessionListItem {
                            objectName: "historyRow"
                            width: content.width
                            sessionId: model.sessionId
                            label: model.label
                            timeText: model.timeText
                            status: model.status
                            selected: model.selected
                            onTapped: sidebar.controller.openHistoryRow(sessionId)
                            onRenameRequested: sidebar.controller.requestRename(sessionId)
                            onDeleteRequested: sidebar.controller.requestDelete(sessionId)
                        }
                    }
                }
            }
        }

        Loader {
            objectName: "sidebarFooter"
            Layout.fillWidth: true
            Layout.preferredHeight: 72
            sourceComponent: sidebar.footer
        }
    }
}
