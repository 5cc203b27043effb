import QtQuick
import QtQuick.Window
import Dorvane

// The application's own title bar, 32 pixels high above every page: the window buttons in the 78-pixel slot
// (not in full screen), the logo and name, the environment label of a test backend, the button that brings
// a hidden sidebar back, and free areas that move the window.
Rectangle {
    id: bar
    objectName: "appWindowTitleBar"
    required property TitleBarController controller

    implicitHeight: 32
    height: 32
    color: "#F2F3F5"

    Row {
        id: row
        anchors.fill: parent

        Item {
            id: buttonSlot
            objectName: "titleBarButtonSlot"
            visible: !bar.controller.fullScreen
            width: visible ? 78 : 0
            height: parent.height

            HoverHandler { id: buttonsHover }
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                WindowButton {
                    objectName: "titleBarClose"
                    fill: "#FF5F57"
                    mark: 59105
                    showMark: buttonsHover.hovered
                    // The window's own close path: the host decides whether it hides or minimises.
                    onActivated: if (bar.Window.window) bar.Window.window.close()
                }
                WindowButton {
                    objectName: "titleBarMinimize"
                    fill: "#FEBC2E"
                    mark: 59117
                    showMark: buttonsHover.hovered
                    onActivated: bar.controller.minimize()
                }
                WindowButton {
                    objectName: "titleBarMaximize"
                    fill: "#28C840"
                    mark: 59106
                    showMark: buttonsHover.hovered
                    onActivated: bar.controller.toggleMaximized()
                }
            }
        }

        TitleBarDragArea {
            objectName: "titleBarNameArea"
            controller: bar.controller
            width: nameRow.width
            height: parent.height
            Row {
                id: nameRow
                height: parent.height
                leftPadding: bar.controller.fullScreen ? 8 : 0
                spacing: 6
                Image {
                    objectName: "titleBarLogo"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    source: "../../backend/qml/assets/logo.png"
                    sourceSize: Qt.size(40, 40)
                    smooth: true
                }
                ShellText {
                    objectName: "titleBarName"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Dorvane"
                    font.pixelSize: 14
                }
            }
        }

        Item {
            visible: bar.controller.environmentText !== ""
            width: visible ? 6 : 0
            height: 1
        }
        TitleBarDragArea {
            visible: bar.controller.environmentText !== ""
            controller: bar.controller
            width: visible ? envLabel.implicitWidth : 0
            height: parent.height
            ShellText {
                id: envLabel
                objectName: "titleBarEnvironment"
                anchors.verticalCenter: parent.verticalCenter
                text: bar.controller.environmentText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: "#3F59FF"
            }
        }

        SidebarExpandLeading {
            controller: bar.controller
            height: parent.height
        }

        TitleBarDragArea {
            objectName: "titleBarFreeArea"
            controller: bar.controller
            width: Math.max(0, row.width - x)
            height: parent.height
        }
    }
}
