import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Dorvane

// The application's window: frameless, with its own title bar above every page of the page stack, resize edges,
// and the one message bar. The stack's first page shows the root's face: a progress indicator while starting or
// checking the login, the runtime bootstrap view, the login screen, or the main screen.
Window {
    id: root
    objectName: "rootWindow"
    width: 1440
    height: 800
    minimumWidth: 712
    minimumHeight: 460
    visible: true
    title: "Dorvane"
    color: "#ffffff"
    flags: Qt.Window | Qt.FramelessWindowHint

    property AppRoot appRoot: null
    // The application's MessageBarService; its bar shows above every screen.
    property var messageBar: null
    // The title bar above every page; the host sets it once the window exists.
    property TitleBarController titleBar: null
    // What the main screen's web pages use of the application; the host sets it once the window exists.
    property EmbeddedWebServices webServices: null
    readonly property int home: appRoot ? appRoot.home : AppRoot.Starting
    // The main screen's face: the one place it is named.
    readonly property url mainScreen: Qt.resolvedUrl("MainNavigationScreen.qml")

    // Puts a page above the current one, under the title bar.
    function pushPage(component, properties) {
        return pushPageWithTransition(component, properties, 0)
    }
    // The same; the change lasts `transitionMs` (none when 0) and draws both pages unchanged: no slide, no fade.
    function pushPageWithTransition(component, properties, transitionMs) {
        pages.transitionMs = transitionMs || 0
        return pages.push(chromeComponent, { "pageComponent": component, "pageProperties": properties || {} },
                          pages.transitionMs > 0 ? StackView.Transition : StackView.Immediate)
    }
    // Closes the topmost page when `item` is that page or lies inside it; any other item closes nothing.
    function closePage(item, transitionMs) {
        const top = pages.currentItem
        if (!top || pages.depth < 2)
            return false
        let node = item
        while (node && node !== top)
            node = node.parent
        if (node !== top)
            return false
        pages.transitionMs = transitionMs || 0
        pages.pop(pages.transitionMs > 0 ? StackView.Transition : StackView.Immediate)
        return true
    }
    // Dialogs and menus open on the overlay close themselves on this.
    signal overlaysClosing()
    // Closes every page and dialog above the first page (an expired login).
    function closeAllAbovePages() {
        overlaysClosing()
        pages.transitionMs = 0
        pages.pop(null, StackView.Immediate)
    }

    Component {
        id: chromeComponent
        AppWindowChrome { titleBar: root.titleBar }
    }

    StackView {
        id: pages
        objectName: "pageStack"
        anchors.fill: parent
        // How long the next push or pop lasts; every transition leaves the pages where they are.
        property int transitionMs: 0
        pushEnter: Transition { PauseAnimation { duration: pages.transitionMs } }
        pushExit: Transition { PauseAnimation { duration: pages.transitionMs } }
        popEnter: Transition { PauseAnimation { duration: pages.transitionMs } }
        popExit: Transition { PauseAnimation { duration: pages.transitionMs } }
        replaceEnter: Transition { PauseAnimation { duration: pages.transitionMs } }
        replaceExit: Transition { PauseAnimation { duration: pages.transitionMs } }
        initialItem: AppWindowChrome {
            pageComponent: homeFace
            titleBar: root.titleBar
        }
    }

    Component {
        id: homeFace

        Item {
            id: face
            objectName: "homeFace"

            Spinner {
                objectName: "homeSpinner"
                anchors.centerIn: parent
                width: 32
                height: 32
                color: "#3F59FF"
                visible: root.appRoot !== null && (root.home === AppRoot.Starting || root.home === AppRoot.Checking)
            }

            // Each screen gets its controller once, when it is made; it goes before its controller does.
            Loader {
                id: screen
                objectName: "homeLoader"
                anchors.fill: parent
                function follow() {
                    if (!root.appRoot || root.home === AppRoot.Starting || root.home === AppRoot.Checking)
                        source = ""
                    else if (root.home === AppRoot.Bootstrap)
                        setSource(Qt.resolvedUrl("RuntimeBootstrapView.qml"), { "controller": root.appRoot.bootstrap })
                    else if (root.home === AppRoot.Login)
                        setSource(Qt.resolvedUrl("../../backend/qml/LoginScreen.qml"), { "controller": root.appRoot.login })
                    else
                        setSource(root.mainScreen, { "controller": root.appRoot.mainView, "webServices": root.webServices })
                }
                Component.onCompleted: follow()
                Connections {
                    target: root.appRoot
                    function onHomeChanged() { screen.follow() }
                }
                // The host sets the root once the window exists.
                Connections {
                    target: root
                    function onAppRootChanged() { screen.follow() }
                }
            }
        }
    }

    MessageBar {
        z: 100
        service: root.messageBar
    }

    // The frameless window's resize edges; none while maximised or in full screen.
    Item {
        id: resizeEdges
        anchors.fill: parent
        z: 200
        visible: root.visibility === Window.Windowed
        readonly property int grip: 5

        component Edge: MouseArea {
            required property int edges
            acceptedButtons: Qt.LeftButton
            hoverEnabled: true
            onPressed: root.startSystemResize(edges)
        }

        Edge { edges: Qt.LeftEdge; cursorShape: Qt.SizeHorCursor
               x: 0; y: resizeEdges.grip; width: resizeEdges.grip; height: parent.height - 2 * resizeEdges.grip }
        Edge { edges: Qt.RightEdge; cursorShape: Qt.SizeHorCursor
               x: parent.width - resizeEdges.grip; y: resizeEdges.grip; width: resizeEdges.grip; height: parent.height - 2 * resizeEdges.grip }
        Edge { edges: Qt.TopEdge; cursorShape: Qt.SizeVerCursor
               x: resizeEdges.grip; y: 0; width: parent.width - 2 * resizeEdges.grip; height: resizeEdges.grip }
        Edge { edges: Qt.BottomEdge; cursorShape: Qt.SizeVerCursor
               x: resizeEdges.grip; y: parent.height - resizeEdges.grip; width: parent.width - 2 * resizeEdges.grip; height: resizeEdges.grip }
        Edge { edges: Qt.LeftEdge | Qt.TopEdge; cursorShape: Qt.SizeFDiagCursor
               x: 0; y: 0; width: resizeEdges.grip; height: resizeEdges.grip }
        Edge { edges: Qt.RightEdge | Qt.BottomEdge; cursorShape: Qt.SizeFDiagCursor
               x: parent.width - resizeEdges.grip; y: parent.height - resizeEdges.grip; width: resizeEdges.grip; height: resizeEdges.grip }
        Edge { edges: Qt.RightEdge | Qt.TopEdge; cursorShape: Qt.SizeBDiagCursor
               x: parent.width - resizeEdges.grip; y: 0; width: resizeEdges.grip; height: resizeEdges.grip }
        Edge { edges: Qt.LeftEdge | Qt.BottomEdge; cursorShape: Qt.SizeBDiagCursor
               x: 0; y: parent.height - resizeEdges.grip; width: resizeEdges.grip; height: resizeEdges.grip }
    }
}
