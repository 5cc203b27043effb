import QtQuick

// "+n" over the points after a sign-in: over 1.5 s it fades out and rises by 1.4 times its height, then
// reports that it is done.
Text {
    id: bonus
    property int points: 0
    signal finished()

    text: "+" + points
    color: "#3F59FF"
    font.family: "Noto Sans CJK SC"
    font.pixelSize: 14
    font.weight: Font.Medium
    transform: Translate { id: shift }

    ParallelAnimation {
        running: true
        NumberAnimation { target: bonus; property: "opacity"; from: 1; to: 0; duration: 1500; easing.type: Easing.OutCubic }
        NumberAnimation { target: shift; property: "y"; from: 0; to: -1.4 * bonus.height; duration: 1500; easing.type: Easing.OutCubic }
        onFinished: bonus.finished()
    }
}
