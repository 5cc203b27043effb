import QtQuick
import Dorvane

// A detail view with nothing to show: a large light-grey icon above a grey message, centred in the space given.
Item {
    id: root
    objectName: "resultCardDetailEmpty"
    property string message: ""
    // A glyph of the icon font; a plain document by default.
    property int icon: 59095

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight + 32

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 12

        VmIcon {
            objectName: "resultCardDetailEmptyIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            icon: root.icon
            size: 48
            color: "#C9CDD4"
        }
        Text {
            objectName: "resultCardDetailEmptyMessage"
            width: Math.min(implicitWidth, Math.max(0, root.width - 32))
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.message
            color: "#86909C"
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }
}
