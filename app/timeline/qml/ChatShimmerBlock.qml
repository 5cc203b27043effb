import QtQuick

// A rounded grey block under a white shimmer: the history skeleton's pieces.
Rectangle {
    id: block
    property int period: 1500
    radius: 6
    color: "#EAECF0"
    clip: true
    Rectangle {
        id: band
        width: Math.max(40, block.width * 0.5)
        height: block.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#00FFFFFF" }
            GradientStop { position: 0.5; color: "#CCFFFFFF" }
            GradientStop { position: 1; color: "#00FFFFFF" }
        }
        NumberAnimation on x {
            from: -band.width; to: block.width; duration: block.period
            loops: Animation.Infinite; running: block.visible
        }
    }
}
