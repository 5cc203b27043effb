import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.Basic
import Dorvane

// The "更多" button of a case row and its menu in the overlay: below the button, or above it when little room
// is left below (the controller's rule). A tap outside, a choice or a second press closes it; so does the
// button going away.
SidebarIconButton {
    id: button
    objectName: "caseMoreButton"
    required property CaseGroupController controller
    readonly property bool menuOpen: menu.opened
    property bool opensUpwards: false
    signal chosen(string action)

    icon: 59110
    iconSize: 24
    tooltip: "更多"
    highlighted: menu.visible
    onPressed: menu.visible ? menu.close() : openMenu()

    function openMenu() {
        const overlay = T.Overlay.overlay
        const top = button.mapToItem(overlay, 0, 0)
        opensUpwards = button.controller.menuOpensUpwards(overlay.height, top.y, button.height)
        const at = button.controller.menuPanelPosition(Qt.rect(top.x, top.y, button.width, button.height), opensUpwards)
        menu.x = at.x
        menu.y = at.y
        menu.open()
    }

    Component.onDestruction: menu.close()

    Popup {
        id: menu
        objectName: "caseMenu"
        parent: T.Overlay.overlay
        width: 171
        height: 92
        padding: 0
        modal: true
        dim: false
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Item {}
        contentItem: CaseMoreMenuPanel {
            onChosen: (action) => {
                menu.close()
                button.chosen(action)
            }
        }
    }
}
