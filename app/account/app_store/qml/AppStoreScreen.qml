import QtQuick
import QtQuick.Controls
import Dorvane

// The app store page: its title above a spinner while the list loads, the message that replaces the sections
// (an empty store, a failed load), or the "已安装" and "未安装" sections with their cards.
Rectangle {
    id: screen
    objectName: "appStoreScreen"
    required property AppStoreController controller
    readonly property bool showsMessage: !controller.loading && controller.message !== ""
    color: "white"

    Text {
        id: title
        objectName: "appStoreTitle"
        x: 24
        y: 20
        text: "应用商店"
        color: "#1F2329"
        font.pixelSize: 20
        font.weight: Font.DemiBold
    }

    Item {
        id: body
        anchors { top: title.bottom; topMargin: 16; left: parent.left; right: parent.right; bottom: parent.bottom }

        Spinner {
            objectName: "appStoreSpinner"
            anchors.centerIn: parent
            width: 28
            height: 28
            visible: screen.controller.loading
        }

        Column {
            objectName: "appStoreMessage"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            spacing: 12
            visible: screen.showsMessage
            Item {
                width: 48
                height: 48
                anchors.horizontalCenter: parent.horizontalCenter
                VmIcon {
                    anchors.centerIn: parent
                    icon: 59067
                    size: 44
                    color: "#B8BEC8"
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 58
                    height: 3
                    radius: 1.5
                    rotation: -45
                    color: "#B8BEC8"
                    border.color: "white"
                    border.width: 0.5
                }
            }
            Text {
                objectName: "appStoreMessageText"
                width: parent.width
                text: screen.controller.message
                color: "#667085"
                font.pixelSize: 14
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        Flickable {
            objectName: "appStoreSections"
            anchors.fill: parent
            visible: !screen.controller.loading && !screen.showsMessage
            contentHeight: sections.height + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: sections
                x: 24
                y: 4
                width: body.width - 48
                spacing: 16
                AppStoreSectionTitle {
                    objectName: "installedTitle"
                    title: "已安装"
                    count: screen.controller.installedCount
                }
                AppStoreCardFlow {
                    objectName: "installedGrid"
                    width: parent.width
                    controller: screen.controller
                    cards: screen.controller.installedCards
                    visible: screen.controller.installedCount > 0
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: "#EAECF0"
                }
                AppStoreSectionTitle {
                    objectName: "notInstalledTitle"
                    title: "未安装"
                    count: screen.controller.notInstalledCount
                }
                AppStoreCardFlow {
                    objectName: "notInstalledGrid"
                    width: parent.width
                    controller: screen.controller
                    cards: screen.controller.notInstalledCards
                    visible: screen.controller.notInstalledCount > 0
                }
            }
        }
    }

    PluginUninstallDialog {
        readonly property var prompt: screen.controller.uninstallPrompt
        title: prompt.title || ""
        message: prompt.message || ""
        onPromptChanged: if (prompt.title) open()
        onAnswered: (confirmed) => screen.controller.answerUninstallPrompt(confirmed)
    }
}
