import QtQuick
import Dorvane

// A detail view whose data is on its way: a small spinner above a grey message, centred in the space given.
Item {
    id: root
    objectName: "resultCardDetailLoading"
    property string message: ""

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight + 32

    Column {
        id: content
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width)
        spacing: 12

        Spinner {
            objectName: "resultCardDetailLoadingSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
        }
        Text {
            objectName: "resultCardDetailLoadingMessage"
            width: Math.min(implicitWidth, Math.max(0, root.width - 32))
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.message.length > 0
            text: root.message
            color: "#86909C"
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }
}
