import QtQuick
import QtQuick.Controls
import Dorvane

// One page of the web host inside the main window: its web view (made once the page's scripts are ready), a
// white veil with a spinner while it loads, and the page's own context menu. The page keeps the address and
// values it was created with; it registers its view with the web-view registry while it lives.
Item {
    id: screen
    objectName: "embeddedWebScreen"

    // The address to open.
    property string url
    // Local-storage values added over the default ones (key → text).
    property var extraLocalStorageItems: ({})
    property int popupPolicy: EmbeddedWebPopupPolicy.SameWindow
    // The application's EmbeddedWebServices.
    property EmbeddedWebServices services: null
    readonly property EmbeddedWebController controller: pageController

    EmbeddedWebController {
        id: pageController
        services: screen.services
        url: screen.url
        extraLocalStorageItems: screen.extraLocalStorageItems
        popupPolicy: screen.popupPolicy
        onIsPreparingChanged: if (!isPreparing) viewLoader.create()
        onContextMenuRequested: (x, y, canCopy, canPaste) => contextMenu.openAt(x, y, canCopy, canPaste)
    }

    Component.onCompleted: pageController.prepare()

    Loader {
        id: viewLoader
        objectName: "embeddedWebViewLoader"
        anchors.fill: parent
        function create() {
            setSource(Qt.resolvedUrl("EmbeddedWebView.qml"), { "controller": pageController })
        }
    }

    Rectangle {
        objectName: "embeddedWebLoadingVeil"
        anchors.fill: parent
        color: "#ffffff"
        visible: pageController.isLoading
        // The page under the veil takes no input while it loads.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }
        Spinner {
            objectName: "embeddedWebSpinner"
            anchors.centerIn: parent
            width: 32
            height: 32
            color: Qt.rgba(63 / 255, 89 / 255, 255 / 255, 1)
        }
    }

    Menu {
        id: contextMenu
        objectName: "embeddedWebContextMenu"
        property bool canCopy: false
        property bool canPaste: false

        function openAt(x, y, copy, paste) {
            canCopy = copy
            canPaste = paste
            const view = viewLoader.item
            const point = view ? view.mapToItem(screen, x, y) : Qt.point(x, y)
            popup(screen, point.x, point.y)
        }
        onClosed: pageController.contextMenuClosed()

        MenuItem {
            objectName: "embeddedWebCopyItem"
            text: "复制"
            height: 48
            enabled: contextMenu.canCopy
            onTriggered: pageController.copySelection()
        }
        MenuItem {
            objectName: "embeddedWebPasteItem"
            text: "粘贴"
            height: 48
            enabled: contextMenu.canPaste
            onTriggered: pageController.pasteClipboard()
        }
        MenuItem {
            objectName: "embeddedWebSelectAllItem"
            text: "全选"
            height: 48
            onTriggered: pageController.selectAllText()
        }
    }
}
