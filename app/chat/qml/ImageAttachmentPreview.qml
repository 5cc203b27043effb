import QtQuick
import Dorvane

// The floating preview of an image attachment: decoded off the GUI thread at its shown size (220 × 160), or
// the broken-image box when the file cannot be read.
Rectangle {
    id: root
    objectName: "imagePreview"
    property string path: ""
    readonly property bool failed: picture.status === Image.Error || path.length === 0
    readonly property bool loading: picture.status === Image.Loading

    width: 220 + 16
    height: (failed ? 120 : Math.max(picture.paintedHeight, 40)) + 16
    radius: 8
    color: "white"
    border.color: "#E8EAED"

    Image {
        id: picture
        x: 8
        y: 8
        width: 220
        height: 160
        visible: !root.failed
        asynchronous: true
        sourceSize: Qt.size(220, 160)
        fillMode: Image.PreserveAspectFit
        verticalAlignment: Image.AlignTop
        source: ChatAttachments.fileUrl(root.path)
    }
    Rectangle {
        objectName: "imagePreviewError"
        visible: root.failed
        x: 8; y: 8
        width: 220; height: 120
        radius: 6
        color: "#F5F6F7"
        VmIcon { anchors.centerIn: parent; icon: 59072; size: 28; color: "#8F959E" }
    }
}
