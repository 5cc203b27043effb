import QtQuick
import QtQuick.Controls

// The application's message bar: the text of the MessageBarService, centred near the bottom of its parent.
Item {
    id: bar
    objectName: "messageBar"

    required property var service

    anchors.fill: parent
    visible: service !== null && service.showing

    Rectangle {
        objectName: "messageBarBackground"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        width: Math.min(label.implicitWidth + 48, parent.width - 64)
        height: label.implicitHeight + 24
        radius: 8
        color: "#323232"
        opacity: 0.95

        Label {
            id: label
            objectName: "messageBarText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, bar.width - 112)
            text: bar.service ? bar.service.text : ""
            color: "#ffffff"
            font.pixelSize: 14
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
