import QtQuick
import Dorvane

// The filled install button: a download symbol and its label, or a white spinner and "安装中…" while installing;
// without an action (45 % opacity) while installing or not enabled.
Rectangle {
    id: button
    property string label: "安装"
    property bool installing: false
    property bool available: true
    readonly property bool active: available && !installing
    signal pressed()

    width: content.implicitWidth + 32
    height: 36
    radius: 8
    color: "#3F59FF"
    opacity: active ? 1 : 0.45

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        VmIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: !button.installing
            icon: 59111
            size: 14
            color: "white"
        }
        Spinner {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.installing
            width: 14
            height: 14
            color: "white"
        }
        PluginText {
            objectName: "installButtonLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: button.installing ? "安装中…" : button.label
            color: "white"
            font.weight: Font.Medium
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: button.active
        cursorShape: Qt.PointingHandCursor
        onClicked: button.pressed()
    }
}
