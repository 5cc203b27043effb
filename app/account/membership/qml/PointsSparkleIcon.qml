import QtQuick
import Dorvane

// The decorative points picture, a square of `size` pixels (loaded synchronously, so there is no empty frame); a
// picture that cannot be loaded gives way to a grey outline at 85 % of the size.
Item {
    id: icon
    property real size: 16
    property url source: "assets/points_sparkle.png"

    width: size
    height: size

    Image {
        id: picture
        objectName: "pointsSparkleImage"
        anchors.fill: parent
        source: icon.source
        sourceSize: Qt.size(icon.size * 2, icon.size * 2)
        fillMode: Image.PreserveAspectFit
        visible: status === Image.Ready
    }
    VmIcon {
        objectName: "pointsSparkleMissing"
        anchors.centerIn: parent
        visible: picture.status === Image.Error
        icon: 59072
        size: icon.size * 0.85
        color: "#C9CDD4"
    }
}
