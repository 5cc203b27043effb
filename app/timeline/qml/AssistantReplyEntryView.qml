import QtQuick
import Dorvane

// A reply: nothing for a raw generation error, the grey "用户已取消" for an interruption, otherwise its markdown
// (14 px, line height 1.56, math typeset, links through the timeline's opener).
AssistantEntryFrame {
    id: view
    objectName: "assistantReply"
    property var entry
    property Item timeline
    readonly property string mode: entry ? entry.displayMode : "markdown"

    visible: mode !== "hidden"
    implicitHeight: mode === "hidden" ? 0 : contentHeight + (joinsPrevious ? 0 : 8) + 8

    Text {
        objectName: "replyCancelled"
        visible: view.mode === "cancelled"
        width: view.innerWidth
        text: visible ? view.entry.displayText.trim() : ""
        height: visible ? implicitHeight : 0
        wrapMode: Text.Wrap
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        lineHeight: 1.52
        color: "#667085"
    }
    Loader {
        active: view.mode === "markdown"
        width: view.innerWidth
        sourceComponent: MarkdownView {
            objectName: "replyMarkdown"
            width: view.innerWidth
            text: view.entry ? view.entry.displayText : ""
            mathEnabled: true
            linkHandler: link => { if (view.timeline && view.timeline.actions) view.timeline.actions.openLink(link) }
        }
    }
}
