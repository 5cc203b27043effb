import QtQuick
import QtQuick.Controls

// The user's answers to a question call, question by question (or the fallback text in the code face) on a light
// grey box at most 300 high; taller content scrolls. `panel`: an "answers" panel.
Rectangle {
    id: box
    property var panel: ({ items: [], fallback: "" })
    readonly property bool hasItems: panel.items && panel.items.length > 0

    objectName: "toolAnswerList"
    height: Math.ceil(Math.min(content.implicitHeight + 20, panel.maxHeight || 300))
    radius: 8
    color: "#F3F4F6"
    border.color: "#E6EAF0"
    border.width: 1
    clip: true

    Flickable {
        id: flick
        clip: true
        anchors.fill: parent
        anchors.margins: 10
        contentWidth: width
        contentHeight: content.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        Column {
            id: content
            width: flick.width
            spacing: 10
            Repeater {
                model: box.hasItems ? box.panel.items : []
                delegate: Column {
                    required property var modelData
                    objectName: "toolAnswerItem"
                    width: content.width
                    spacing: 3
                    Text {
                        width: parent.width
                        text: modelData.question
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        lineHeight: 1.4
                        color: "#667085"
                    }
                    Text {
                        objectName: "toolAnswerText"
                        width: parent.width
                        text: modelData.answer
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        lineHeight: 1.45
                        color: "#1F2937"
                    }
                }
            }
            Text {
                objectName: "toolAnswerFallback"
                visible: !box.hasItems
                width: parent.width
                text: box.panel.fallback || ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 12
                color: "#1F2937"
            }
        }
    }
}
