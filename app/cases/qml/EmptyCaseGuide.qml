import QtQuick
import Dorvane

// The case chat with no case selected: a dashed panel that explains cases (or, when there are some, asks to
// pick one in the sidebar) with the button that creates one, and the disclaimer at the bottom.
// `guide`: the EmptyCaseGuideController; without one the guide reads as if there were no cases.
Rectangle {
    id: root
    objectName: "emptyCaseGuide"
    property QtObject guide: null
    readonly property bool busy: guide ? guide.busy : false
    color: "white"

    Item {
        id: area
        objectName: "emptyCaseGuideArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: disclaimer.top
        anchors.bottomMargin: 0

        Item {
            id: panel
            objectName: "emptyCaseGuidePanel"
            x: 48 + (area.width - 96 - width) / 2
            y: 40 + (area.height - 64 - height) / 2
            width: Math.max(0, Math.min(850, area.width - 96))
            height: Math.max(0, Math.min(386, area.height - 64))

            Rectangle {
                anchors.fill: parent
                radius: 24
                color: Qt.rgba(0, 0, 0, 0.02)
            }
            DashedFrameItem {
                objectName: "emptyCaseGuideFrame"
                anchors.fill: parent
                color: Qt.rgba(0, 0, 0, 0.15)
                radius: 24
                strokeWidth: 1
                dashLength: 6
                gapLength: 4
            }

            Column {
                anchors.centerIn: parent
                width: Math.max(0, parent.width - 96)
                spacing: 0

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    VmIcon {
                        objectName: "emptyCaseGuideIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        icon: 59059
                        size: 24
                        color: "#1F2329"
                    }
                    Text {
                        objectName: "emptyCaseGuideTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "案件任务"
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 24
                        font.weight: Font.DemiBold
                        color: "#1F2329"
                    }
                }

                Item { width: 1; height: 16 }

                Text {
                    objectName: "emptyCaseGuideText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.guide ? root.guide.explanation
                                     : "案件用于绑定本地工作目录，案件下的所有对话与产出会自动归档到工作目录中。"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    lineHeight: 1.4
                    color: "#4E5969"
                }

                Item { width: 1; height: 32 }

                Rectangle {
                    id: button
                    objectName: "createCaseButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.max(160, label.implicitWidth + 48)
                    height: 40
                    radius: 8
                    color: root.busy ? Qt.rgba(0x3F / 255, 0x59 / 255, 1, 0.5) : "#3F59FF"

                    Text {
                        id: label
                        objectName: "createCaseLabel"
                        anchors.centerIn: parent
                        visible: !root.busy
                        text: root.guide ? root.guide.buttonLabel : "新建第一个案件"
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: "white"
                    }
                    Spinner {
                        objectName: "createCaseSpinner"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        visible: root.busy
                        color: "white"
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !root.busy
                        cursorShape: root.busy ? Qt.ArrowCursor : Qt.PointingHandCursor
                        onClicked: if (root.guide) root.guide.createCase()
                    }
                }
            }
        }
    }

    Text {
        id: disclaimer
        objectName: "emptyCaseGuideDisclaimer"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        text: "AI生成内容仅供参考，不构成法律意见，请咨询专业律师。"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 12
        color: "#C9CDD4"
    }
}
