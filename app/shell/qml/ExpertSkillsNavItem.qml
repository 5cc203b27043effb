import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Basic
import Dorvane

// "专家·技能": an entry without a tap action of its own whose hover opens a submenu of the expert, skill,
// plugin and task destinations beside the sidebar. Leaving the entry or the submenu closes it after 150 ms,
// so the pointer can cross between them.
SidebarNavItem {
    id: entry
    objectName: "expertSkillsEntry"
    required property SidebarController controller
    // The sidebar's right edge in the overlay.
    property real sidebarRight: 208

    label: "专家·技能"
    icon: entry.controller.itemIcon(8, false)
    selectedIcon: entry.controller.itemIcon(8, true)
    selected: controller.expertSkillsSelected
    forceHover: submenu.opened

    onEntered: {
        closeTimer.stop()
        openSubmenu()
    }
    onExited: closeTimer.restart()

    function openSubmenu() {
        if (submenu.opened)
            return
        const overlay = T.Overlay.overlay
        const top = entry.mapToItem(overlay, 0, 0).y
        submenu.y = entry.controller.submenuY(top, overlay.height)
        submenu.x = entry.sidebarRight - 8
        submenu.open()
    }

    Timer {
        id: closeTimer
        interval: 150
        onTriggered: submenu.close()
    }
    Component.onDestruction: closeTimer.stop()

    Popup {
        id: submenu
        objectName: "expertSkillsSubmenu"
        parent: T.Overlay.overlay
        width: 171 + 8
        height: 174
        padding: 0
        modal: false
        closePolicy: Popup.NoAutoClose
        background: Item {}

        contentItem: Item {
            HoverHandler {
                onHoveredChanged: hovered ? closeTimer.stop() : closeTimer.restart()
            }
            // The strip along the panel's left side keeps the pointer inside while it crosses over.
            DialogPanel {
                x: 8
                width: 171
                height: 174
                radius: 10
                Column {
                    anchors.fill: parent
                    anchors.margins: 4
                    spacing: 2
                    Repeater {
                        model: [7, 8, 9, 12]
                        SidebarNavItem {
                            required property int modelData
                            objectName: "submenuItem" + modelData
                            width: 163
                            height: 40
                            label: entry.controller.itemLabel(modelData)
                            icon: entry.controller.itemIcon(modelData, false)
                            selectedIcon: entry.controller.itemIcon(modelData, true)
                            selected: entry.controller.currentItem === modelData
                            onTapped: {
                                closeTimer.stop()
                                submenu.close()
                                entry.controller.selectItem(modelData)
                            }
                        }
                    }
                }
            }
        }
    }
}
