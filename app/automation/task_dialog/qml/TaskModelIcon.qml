import QtQuick

// The chosen model's picture: square, corners rounded by a quarter of its size, cropped to fill; the built-in
// pink equaliser when there is no address or the picture cannot be loaded.
Item {
    id: modelIcon
    property string source: ""
    property real size: 12

    width: size
    height: size

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: modelIcon.size / 4
        clip: true
        color: "transparent"
        visible: picture.status === Image.Ready
        Image {
            id: picture
            anchors.fill: parent
            source: modelIcon.source
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            smooth: true
        }
    }
    TaskLineIcon {
        objectName: "taskModelFallbackIcon"
        anchors.fill: parent
        visible: picture.status !== Image.Ready
        kind: "equaliser"
        color: "#E63D7A"
        lineWidth: 3.4
    }
}
