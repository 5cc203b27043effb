import QtQuick
import QtQuick.Controls.Basic
import Dorvane

// The plugin centre's lists: the header with its refresh button, the installed plugins with their switches and
// the store's plugins that are not installed, each as a wrap of small cards.
Item {
    id: view
    required property PluginStoreController controller

    Item {
        id: header
        objectName: "pluginListHeader"
        x: 32
        width: parent.width - 64
        height: 92

        Column {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            PluginText {
                objectName: "pluginStoreTitle"
                text: "插件市场"
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
            PluginText {
                objectName: "pluginStoreSubtitle"
                text: "安装和管理 Dorvane 插件"
                font.pixelSize: 13
                color: "#8A919F"
            }
        }

        Rectangle {
            id: refreshButton
            objectName: "refreshButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            radius: 6
            enabled: !view.controller.storeLoading
            color: refreshHover.hovered && enabled ? "#F0F2F5" : "transparent"
            opacity: enabled ? 1 : 0.4
            VmIcon { anchors.centerIn: parent; icon: 59101; size: 18; color: "#5C6370" }
            HoverHandler { id: refreshHover }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: view.controller.refresh()
            }
            ToolTip.visible: refreshHover.hovered
            ToolTip.text: "刷新列表"
        }
    }

    Flickable {
        id: scroller
        objectName: "pluginListScroller"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: sections.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: sections
            x: 32
            width: scroller.width - 64
            spacing: 14
            readonly property real cardWidth: view.controller.cardWidth(width)

            PluginSectionHeader {
                objectName: "installedHeader"
                title: "已安装"
                count: view.controller.installedCount
            }
            PluginEmptyPanel {
                objectName: "installedPanel"
                width: parent.width
                visible: view.controller.installedLoading || view.controller.installedCount === 0
                text: view.controller.installedLoading ? "正在加载已安装插件..." : "当前没有已安装插件。"
            }
            Flow {
                objectName: "installedGrid"
                width: parent.width
                spacing: 10
                visible: !view.controller.installedLoading && view.controller.installedCount > 0
                Repeater {
                    model: view.controller.installedCards
                    PluginMiniCard {
                        objectName: "installedCard"
                        required property var modelData
                        card: modelData
                        width: sections.cardWidth
                        onOpened: view.controller.openPlugin(modelData.key)
                        PluginStatusSwitch {
                            objectName: "installedCardSwitch"
                            value: modelData.enabled
                            active: !modelData.switching
                            onToggled: view.controller.switchInstalledPlugin(modelData.pluginId, !modelData.enabled)
                        }
                    }
                }
            }

            Item { width: 1; height: 10 }

            PluginSectionHeader {
                objectName: "storeHeader"
                title: "未安装"
                count: view.controller.uninstalledCount
            }
            PluginEmptyPanel {
                objectName: "storePanel"
                width: parent.width
                visible: view.controller.storeLoading || view.controller.hasStoreError
                         || view.controller.uninstalledCount === 0
                text: view.controller.storeLoading ? "正在加载插件列表..."
                    : view.controller.hasStoreError ? "加载插件列表失败：" + view.controller.storeError
                    : "当前没有可安装插件。"
            }
            Flow {
                objectName: "storeGrid"
                width: parent.width
                spacing: 10
                visible: !view.controller.storeLoading && !view.controller.hasStoreError
                         && view.controller.uninstalledCount > 0
                Repeater {
                    model: view.controller.storeCards
                    PluginMiniCard {
                        objectName: "storeCard"
                        required property var modelData
                        card: modelData
                        width: sections.cardWidth
                        tapEnabled: !modelData.installing
                        onOpened: view.controller.openPlugin(modelData.key)
                        Item {
                            width: 28
                            height: 28
                            Spinner {
                                objectName: "storeCardSpinner"
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                visible: modelData.installing
                            }
                            Rectangle {
                                objectName: "storeCardInstall"
                                anchors.fill: parent
                                radius: 14
                                visible: !modelData.installing
                                color: installHover.hovered ? "#EEF1FF" : "transparent"
                                border.color: "#3F59FF"
                                border.width: 1.5
                                VmIcon { anchors.centerIn: parent; icon: 59107; size: 14; color: "#3F59FF" }
                                HoverHandler { id: installHover }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: view.controller.installStoreCard(modelData.key)
                                }
                                ToolTip.visible: installHover.hovered
                                ToolTip.text: "安装插件"
                            }
                        }
                    }
                }
            }
        }
    }
}
