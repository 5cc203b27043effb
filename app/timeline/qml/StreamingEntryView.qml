import QtQuick
import Dorvane

// Shown while a run has produced nothing else yet: a spinning ring and what the run is doing.
AssistantEntryFrame {
    id: view
    objectName: "streamingPlaceholder"
    property var entry

    Row {
        spacing: 8
        height: 22
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            Canvas {
                id: ring
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 2
                    ctx.strokeStyle = "#667085"
                    ctx.beginPath()
                    ctx.arc(7, 7, 6, 0, Math.PI * 1.5)
                    ctx.stroke()
                }
                RotationAnimator on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: ring.visible }
            }
        }
        Text {
            objectName: "streamingText"
            anchors.verticalCenter: parent.verticalCenter
            text: view.entry ? view.entry.activityText : ""
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 13
            color: "#667085"
        }
    }
}
