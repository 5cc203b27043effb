import QtQuick
import Dorvane

// The chat destination: one ChatScreenView per kept conversation, all alive, the active one shown.
// `host`: the ChatWorkspaceHost model; `screens`: gives each entry's screen object (screenFor(viewKey));
// `caseGuide`: the empty-case guide's controller.
Item {
    id: root
    objectName: "chatWorkspaceHost"
    property var host: null
    property var screens: null
    property var caseGuide: null

    Repeater {
        id: repeater
        model: root.host
        delegate: ChatScreenView {
            objectName: "chatScreen_" + viewKey
            required property int viewKey
            required property string sessionRef
            required property string controllerRef
            required property bool isDraft
            required property bool isActive
            anchors.fill: parent
            visible: isActive && !(root.host && root.host.showsEmptyCaseGuide)
            active: isActive
            focus: isActive
            screen: root.screens ? root.screens.screenFor(viewKey, sessionRef, controllerRef, isDraft) : null
            onIsActiveChanged: if (isActive && root.screens) root.screens.activated(viewKey)
            Component.onCompleted: if (isActive && root.screens) root.screens.activated(viewKey)
        }
    }

    EmptyCaseGuide {
        anchors.fill: parent
        guide: root.caseGuide
        visible: root.host ? root.host.showsEmptyCaseGuide : false
    }
}
