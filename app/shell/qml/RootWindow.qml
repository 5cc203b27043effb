import QtQuick
import QtQuick.Window
import Dorvane

// The application's window. With an application root it shows the root's home: a progress indicator while the
// login is checked, the login screen, or the main view.
Window {
    id: root
    objectName: "rootWindow"
    width: 1440
    height: 800
    minimumWidth: 960
    minimumHeight: 640
    visible: true
    title: "Dorvane"
    color: "#ffffff"

    property AppRoot appRoot: null
    // The application's MessageBarService; its bar shows above every screen.
    property var messageBar: null
    readonly property int home: appRoot ? appRoot.home : AppRoot.Checking

    Spinner {
        objectName: "homeSpinner"
        anchors.centerIn: parent
        width: 32
        height: 32
        visible: root.appRoot !== null && root.home === AppRoot.Checking
    }

    // Each screen gets its controller once, when it is made; it goes before its controller does.
    Loader {
        id: screen
        objectName: "homeLoader"
        anchors.fill: parent
        function follow() {
            if (!root.appRoot || root.home === AppRoot.Checking)
                source = ""
            else if (root.home === AppRoot.Login)
                setSource(Qt.resolvedUrl("../../backend/qml/LoginScreen.qml"), { "controller": root.appRoot.login })
            else
                setSource(Qt.resolvedUrl("MainPlaceholder.qml"), { "controller": root.appRoot.mainView })
        }
        Component.onCompleted: follow()
        Connections {
            target: root.appRoot
            function onHomeChanged() { screen.follow() }
        }
    }

    MessageBar {
        z: 100
        service: root.messageBar
    }
}
