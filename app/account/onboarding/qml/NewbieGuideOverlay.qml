import QtQuick
import QtQuick.Controls
import QtMultimedia
import QtQuick.Shapes
import Dorvane

// The onboarding guide over the whole window: a dark backdrop (clicks on it do nothing) and in its middle the card
// with the muted introduction video and the invitation to start with a case. "稍后再说" and the video's close
// button close it; "立即体验" closes it and opens the case chat (both through the host).
Rectangle {
    id: guide
    objectName: "newbieGuideOverlay"
    property url videoUrl
    readonly property NewbieGuideController controller: guideController
    readonly property var cardLayout: guideController.layout(width, height, guideController.videoRatio)
    signal close()
    signal experience()

    color: Qt.rgba(0, 0, 0, 0.6)

    NewbieGuideController {
        id: guideController
        videoUrl: guide.videoUrl
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }

    Rectangle {
        id: card
        objectName: "newbieGuideCard"
        anchors.centerIn: parent
        width: guide.cardLayout.videoWidth
        height: Math.min(guide.cardLayout.maxHeight, content.height)
        radius: 16
        color: "white"
        clip: true

        Flickable {
            anchors.fill: parent
            contentHeight: content.height
            interactive: content.height > height
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: content
                width: card.width

                Rectangle {
                    id: videoArea
                    objectName: "newbieGuideVideoArea"
                    width: parent.width
                    height: Math.round(guide.cardLayout.videoHeight)
                    radius: 16
                    color: "#0F1B3D"
                    // Only the top corners are round: the text part joins below.
                    Rectangle {
                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                        height: 16
                        color: parent.color
                    }

                    VideoOutput {
                        id: videoOutput
                        objectName: "newbieGuideVideo"
                        anchors.fill: parent
                        visible: guideController.isReady
                        fillMode: VideoOutput.PreserveAspectCrop
                        Component.onCompleted: guideController.setVideoOutput(videoOutput)
                    }
                    Spinner {
                        objectName: "newbieGuideSpinner"
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        color: "white"
                        visible: guideController.isLoading
                    }
                    VideoOffIcon {
                        objectName: "newbieGuideFallback"
                        anchors.centerIn: parent
                        visible: guideController.hasError
                    }

                    HoverHandler { id: videoHover }

                    Row {
                        objectName: "newbieGuideControls"
                        anchors.centerIn: parent
                        spacing: 12
                        visible: videoHover.hovered && guideController.isReady
                        GuideRoundButton {
                            objectName: "newbieGuidePlayPause"
                            tooltip: guideController.isPlaying ? "暂停" : "播放"
                            onActivated: guideController.togglePlayPause()
                            // Pause: two bars; play: a triangle.
                            Row {
                                anchors.centerIn: parent
                                spacing: 5
                                visible: guideController.isPlaying
                                Repeater {
                                    model: 2
                                    Rectangle { width: 5; height: 16; radius: 1.5; color: "white" }
                                }
                            }
                            Shape {
                                anchors.centerIn: parent
                                anchors.horizontalCenterOffset: 2
                                width: 14
                                height: 16
                                visible: !guideController.isPlaying
                                antialiasing: true
                                ShapePath {
                                    strokeWidth: -1
                                    strokeColor: "transparent"
                                    fillColor: "white"
                                    startX: 0; startY: 0
                                    PathLine { x: 14; y: 8 }
                                    PathLine { x: 0; y: 16 }
                                    PathLine { x: 0; y: 0 }
                                }
                            }
                        }
                        GuideRoundButton {
                            objectName: "newbieGuideReplay"
                            tooltip: "重新播放"
                            onActivated: guideController.replay()
                            VmIcon {
                                anchors.centerIn: parent
                                icon: 59101
                                size: 18
                                color: "white"
                            }
                        }
                    }

                    Rectangle {
                        objectName: "newbieGuideClose"
                        anchors { top: parent.top; right: parent.right; margins: 8 }
                        width: 28
                        height: 28
                        radius: 14
                        color: closeMouse.containsMouse ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(0, 0, 0, 0.4)
                        VmIcon {
                            anchors.centerIn: parent
                            icon: 59105
                            size: 14
                            color: "white"
                        }
                        MouseArea {
                            id: closeMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: guide.close()
                        }
                    }
                }

                Item {
                    width: parent.width
                    height: texts.height + 40
                    Column {
                        id: texts
                        x: 24
                        y: 20
                        width: parent.width - 48
                        Text {
                            objectName: "newbieGuideTitle"
                            width: parent.width
                            text: guideController.title
                            color: "#1F2329"
                            font.pixelSize: 16
                            font.weight: Font.Medium
                            lineHeight: 1.5
                            wrapMode: Text.Wrap
                        }
                        Item { width: 1; height: 4 }
                        Text {
                            objectName: "newbieGuideBody"
                            width: parent.width
                            text: guideController.body
                            color: "#4E5969"
                            font.pixelSize: 16
                            lineHeight: 1.5
                            wrapMode: Text.Wrap
                        }
                        Item { width: 1; height: 24 }
                        Row {
                            anchors.right: parent.right
                            spacing: 8
                            GuideActionButton {
                                objectName: "guideLater"
                                label: "稍后再说"
                                onActivated: guide.close()
                            }
                            GuideActionButton {
                                objectName: "guideExperience"
                                label: "立即体验"
                                filled: true
                                onActivated: guide.experience()
                            }
                        }
                    }
                }
            }
        }
    }
}
