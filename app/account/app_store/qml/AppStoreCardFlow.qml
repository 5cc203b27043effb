import QtQuick
import Dorvane

// The cards of one section, flowing left to right in rows 18 points apart, sized by the controller's grid rule.
Flow {
    id: grid
    required property AppStoreController controller
    property var cards: []
    readonly property var layout: controller.grid(width)
    spacing: 18

    Repeater {
        model: grid.cards
        AppStoreCard {
            width: grid.layout.cardWidth
            height: grid.layout.cardHeight
            onInstallClicked: (appId) => grid.controller.install(appId)
            onOpenClicked: (appId) => grid.controller.open(appId)
            onUninstallClicked: (appId) => grid.controller.uninstall(appId)
        }
    }
}
