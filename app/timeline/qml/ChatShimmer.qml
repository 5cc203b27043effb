import QtQuick

// Its content unchanged while disabled; while enabled, clipped to its corner radius under a light band that
// sweeps across once a period.
Item {
    id: shimmer
    property bool shimmering: true
    property int period: 1500
    property real radius: 6
    property color baseColor: "#98A2B3"
    property color highlightColor: "#F2F4F7"
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item { id: holder; anchors.fill: parent }

    Item {
        anchors.fill: parent
        visible: shimmer.shimmering
        clip: true
        Rectangle {
            id: band
            objectName: "shimmerBand"
            width: Math.max(40, parent.width * 0.4)
            height: parent.height
            radius: shimmer.radius
            opacity: 0.55
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 0.5; color: shimmer.highlightColor }
                GradientStop { position: 1; color: "transparent" }
            }
            NumberAnimation on x {
                from: -band.width; to: shimmer.width; duration: shimmer.period
                loops: Animation.Infinite; running: shimmer.shimmering && shimmer.visible
            }
        }
    }
}
