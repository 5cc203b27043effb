import QtQuick
import Dorvane

// One plugin's detail: the back link, the header (badge, name, and for an installed plugin its switch and menu),
// the description, the install or update button, and the body.
Item {
    id: view
    required property PluginStoreController controller
    readonly property var detail: controller.detail

    Connections {
        target: view.controller
        function onScrollToTopRequested() { body.scroller.contentY = 0 }
    }

    Column {
        id: top
        x: 32
        y: 20
        width: parent.width - 64
        spacing: 16

        Row {
            id: backLine
            objectName: "backButtonLine"
            spacing: 4
            height: 24
            VmIcon {
                anchors.verticalCenter: parent.verticalCenter
                icon: 59113
                size: 14
                rotation: 180
                color: backHover.hovered ? "#3F59FF" : "#5C6370"
            }
            PluginText {
                anchors.verticalCenter: parent.verticalCenter
                text: "插件"
                color: backHover.hovered ? "#3F59FF" : "#5C6370"
            }
            HoverHandler { id: backHover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: view.controller.closeDetail() }
        }

        Item {
            width: parent.width
            height: 52
            PluginBadge {
                id: badge
                objectName: "detailBadge"
                size: 52
                letter: view.detail.badgeLetter || "P"
                badgeColor: view.detail.badgeStart || "#E53935"
                imageSource: view.detail.imageSource || ""
            }
            PluginText {
                objectName: "detailTitle"
                anchors.left: badge.right
                anchors.leftMargin: 16
                anchors.right: headerControls.left
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: view.detail.title || ""
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
            Row {
                id: headerControls
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                visible: view.detail.installed === true
                PluginStatusSwitch {
                    objectName: "detailSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    value: view.detail.enabled === true
                    active: view.detail.switchActive === true
                    onToggled: view.controller.toggleSelectedPlugin()
                }
                PluginDetailMenu {
                    objectName: "detailMenu"
                    uninstalling: view.detail.uninstalling === true
                    onChosen: (action) => view.controller.chooseMenuAction(action)
                }
            }
        }

        PluginText {
            objectName: "detailDescription"
            width: parent.width
            text: view.detail.description || ""
            color: "#5C6370"
            wrapMode: Text.Wrap
            maximumLineCount: 4
            lineHeight: 1.3
        }

        PluginInstallButton {
            objectName: "installButton"
            visible: view.detail.showInstall === true
            label: view.detail.installLabel || "安装"
            installing: view.detail.installing === true
            available: view.detail.installEnabled === true
            onPressed: view.controller.installSelected()
        }
    }

    PluginDetailBody {
        id: body
        objectName: "pluginDetailBody"
        controller: view.controller
        detail: view.detail
        x: 32
        width: parent.width - 64
        anchors.top: top.bottom
        anchors.topMargin: 20
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
    }
}
