import QtQuick

// The download bar of the update views: filled to `progress` (0 to 1), or a moving segment while the length of
// the download is unknown (progress 0 or less).
Rectangle {
    id: bar
    property real progress: 0
    readonly property bool indeterminate: progress <= 0

    implicitHeight: 6
    radius: height / 2
    color: "#E8ECF5"
    clip: true

    Rectangle {
        visible: !bar.indeterminate
        width: bar.width * Math.min(1, bar.progress)
        height: parent.height
        radius: parent.radius
        color: "#3A5BD9"
    }

    Rectangle {
        id: runner
        visible: bar.indeterminate
        width: bar.width * 0.3
        height: parent.height
        radius: parent.radius
        color: "#3A5BD9"
        XAnimator on x {
            from: -runner.width * 0.5
            to: bar.width
            duration: 1200
            loops: Animation.Infinite
            running: runner.visible
        }
    }
}
