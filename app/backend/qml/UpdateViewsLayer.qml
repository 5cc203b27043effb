import QtQuick
import Dorvane

// The layer above the main screen where the update views appear: the check overlay and the reminder at the
// bottom left, the force dialog over everything. Which of them exist is the host's decision.
//
// Each view gets its controller once, when it is made (not as a binding), and goes before its controller does.
Item {
    id: layer
    objectName: "updateViewsLayer"
    required property UpdateViewsHost host

    component ViewLoader: Loader {
        id: loader
        property string view
        property QtObject controller: null
        function follow() {
            if (controller)
                setSource(Qt.resolvedUrl(view), { "controller": controller })
            else
                source = ""
        }
        onControllerChanged: follow()
        Component.onCompleted: follow()
    }

    ViewLoader {
        objectName: "checkOverlayLoader"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 20
        view: "UpdateCheckOverlay.qml"
        controller: layer.host.checkOverlay
    }

    ViewLoader {
        objectName: "reminderLoader"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 20
        view: "UpdateReminderOverlay.qml"
        controller: layer.host.reminder
    }

    ViewLoader {
        objectName: "forceDialogLoader"
        anchors.fill: parent
        view: "ForceUpdateDialog.qml"
        controller: layer.host.forceDialog
    }
}
