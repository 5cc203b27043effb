import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Dorvane

// The detail view's "…" button and its menu: "打开文件夹", and "卸载" in red ("卸载中" and disabled while the
// uninstall runs). A choice is handed on as chosen(action) with the controller's MenuAction values.
Item {
    id: menu
    property bool uninstalling: false
    signal chosen(int action)

    width: 32
    height: 32

    Rectangle {
        objectName: "detailMenuButton"
        anchors.fill: parent
        radius: 6
        color: menuHover.hovered || popup.visible ? "#F0F2F5" : "transparent"
        VmIcon { anchors.centerIn: parent; icon: 59110; size: 18; color: "#5C6370" }
        HoverHandler { id: menuHover }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: popup.open()
        }
    }

    Popup {
        id: popup
        objectName: "detailMenuPopup"
        y: menu.height + 4
        x: menu.width - width
        width: 132
        padding: 4
        background: Rectangle {
            radius: 8
            color: "white"
            border.color: "#E5E8EF"
        }
        contentItem: Column {
            spacing: 0
            Repeater {
                model: [
                    { action: 0, text: "打开文件夹", icon: 59062, danger: false },
                    { action: 1, text: menu.uninstalling ? "卸载中" : "卸载", icon: 59064, danger: true }
                ]
                Rectangle {
                    objectName: modelData.action === 0 ? "menuOpenFolder" : "menuUninstall"
                    required property var modelData
                    readonly property bool active: modelData.action === 0 || !menu.uninstalling
                    width: 124
                    height: 34
                    radius: 6
                    color: rowHover.hovered && active ? "#F5F6F8" : "transparent"
                    opacity: active ? 1 : 0.45
                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        VmIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            icon: modelData.icon
                            size: 14
                            color: modelData.danger ? "#E5484D" : "#5C6370"
                        }
                        PluginText {
                            objectName: "menuText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.text
                            color: modelData.danger ? "#E5484D" : "#1F2329"
                        }
                    }
                    HoverHandler { id: rowHover }
                    MouseArea {
                        anchors.fill: parent
                        enabled: parent.active
                        onClicked: {
                            popup.close()
                            menu.chosen(modelData.action)
                        }
                    }
                }
            }
        }
    }
}
