import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Dorvane

// The opened cards above the detail panel, as chips like tabs, with the catalog's menu button at the left. The
// strip scrolls by the wheel (a vertical movement scrolls it sideways) and by paging from the fades at its ends.
Item {
    id: bar
    objectName: "outputResultHistoryBar"
    property var services: null
    property var openedCards: []
    property string selectedId: ""
    signal selectRequested(var card)
    signal closeRequested(var card)
    signal cardOpened(var card)
    signal fileOpened(string path, string name)

    property bool canScrollLeft: false
    property bool canScrollRight: false
    readonly property alias popupOpen: catalogPopup.visible
    readonly property real maxOffset: Math.max(0, strip.contentWidth - strip.width)

    height: 32

    function updateArrows() {
        if (!bar.visible) return
        bar.canScrollLeft = CardSidebarRules.canScrollLeft(strip.contentX, bar.maxOffset)
        bar.canScrollRight = CardSidebarRules.canScrollRight(strip.contentX, bar.maxOffset)
    }
    function page(forward) {
        paging.stop()
        paging.to = CardSidebarRules.pageTarget(strip.contentX, strip.width, bar.maxOffset, forward)
        paging.start()
    }
    function togglePopup() {
        if (catalogPopup.visible) {
            catalogPopup.close()
            return
        }
        const corner = menuButton.mapToItem(null, 0, 0)
        catalogPopup.x = corner.x
        catalogPopup.y = corner.y + 36
        catalogPopup.open()
    }

    CatalogMenuButton {
        id: menuButton
        objectName: "catalogMenuButton"
        anchors.verticalCenter: parent.verticalCenter
        active: catalogPopup.visible
        onToggled: bar.togglePopup()
    }

    // The strip; a wheel over it scrolls it sideways at once.
    Item {
        id: stripArea
        x: menuButton.width + 8
        width: bar.width - x
        height: bar.height
        Flickable {
            id: strip
            objectName: "historyBarStrip"
            anchors.fill: parent
            contentWidth: chips.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: false
            clip: true
            onContentXChanged: bar.updateArrows()
            onContentWidthChanged: Qt.callLater(bar.updateArrows)
            onWidthChanged: Qt.callLater(bar.updateArrows)

            Row {
                id: chips
                height: parent.height
                spacing: 8
                Repeater {
                    model: bar.openedCards
                    OpenedCardChip {
                        objectName: "openedCardChip"
                        required property var modelData
                        anchors.verticalCenter: parent.verticalCenter
                        card: modelData
                        selected: modelData.id === bar.selectedId
                        onSelectRequested: bar.selectRequested(modelData)
                        onCloseRequested: bar.closeRequested(modelData)
                    }
                }
            }
            NumberAnimation {
                id: paging
                target: strip
                property: "contentX"
                duration: 220
                easing.type: Easing.OutCubic
            }
        }
        WheelHandler {
            target: null
            onWheel: event => {
                const delta = CardSidebarRules.wheelPixels(event.pixelDelta, event.angleDelta)
                if (delta === 0) return
                paging.stop()
                strip.contentX = Math.max(0, Math.min(bar.maxOffset, strip.contentX + delta))
            }
        }
    }

    HistoryBarScrollFade {
        objectName: "historyBarLeftFade"
        visible: bar.canScrollLeft
        leftSide: true
        x: stripArea.x
        height: bar.height
        onTapped: bar.page(false)
    }
    HistoryBarScrollFade {
        objectName: "historyBarRightFade"
        visible: bar.canScrollRight
        leftSide: false
        x: bar.width - width
        height: bar.height
        onTapped: bar.page(true)
    }

    Component.onCompleted: Qt.callLater(bar.updateArrows)
    Component.onDestruction: catalogPopup.close()

    // The catalog under the menu button; a tap anywhere else only closes it.
    Popup {
        id: catalogPopup
        objectName: "historyBarPopup"
        parent: T.Overlay.overlay
        width: 320
        height: Math.min(420, popupCatalog.item ? popupCatalog.item.implicitHeight : 0)
        padding: 0
        modal: true
        dim: false
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle {
            radius: 8
            color: "white"
            border.color: "#14000000"
            border.width: 1
            Rectangle {
                // the drop shadow
                z: -1
                anchors.fill: parent
                anchors.margins: -3
                anchors.topMargin: -1
                radius: 11
                color: "#12000000"
            }
        }
        // Made anew at every opening, so the catalog's sections start open and its list short.
        contentItem: Loader {
            id: popupCatalog
            active: catalogPopup.visible
            sourceComponent: OutputResultCatalog {
                services: bar.services
                selectedId: bar.selectedId
                compact: true
                onCardOpened: card => {
                    catalogPopup.close()
                    bar.cardOpened(card)
                }
                onFileOpened: (path, name) => {
                    catalogPopup.close()
                    bar.fileOpened(path, name)
                }
            }
        }
    }
}
