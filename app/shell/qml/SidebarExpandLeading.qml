import QtQuick
import Dorvane

// In the title bar: the button that brings a hidden sidebar back (8 pixels of space, then the button); takes
// no space while the sidebar is shown.
Row {
    id: leading
    objectName: "sidebarExpandLeading"
    required property TitleBarController controller

    visible: !controller.sidebarVisible
    width: visible ? implicitWidth : 0
    spacing: 0

    Item { width: 8; height: 1 }
    SidebarToggleButton {
        objectName: "sidebarExpandButton"
        anchors.verticalCenter: parent.verticalCenter
        icon: 59114
        onPressed: leading.controller.expandSidebar()
    }
}
