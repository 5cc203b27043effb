import QtQuick
import Dorvane

// A reply: nothing for a raw generation error, the grey "用户已取消" for an interruption, otherwise its markdown
// (14 px, line height 1.56, math typeset, links through the timeline's opener) with the search's marks, the
// active one registered where the search reveals it, and its text items in the timeline's selection. In a timeline
// only the blocks near its visible part are built.
AssistantEntryFrame {
    id: view
    objectName: "assistantReply"
    property var entry
    property Item timeline
    property var search: null
    readonly property string mode: entry ? entry.displayMode : "markdown"
    readonly property string entryId: entry ? entry.entryId : ""
    readonly property string displayText: entry ? entry.displayText : ""
    // Changes exactly when this entry's marks do, so the markdown is marked again only then.
    readonly property string rebuildKey: search ? (search.revision, search.rebuildKey(entryId)) : "off"
    readonly property Item markdown: markdownLoader.item

    visible: mode !== "hidden"
    implicitHeight: mode === "hidden" ? 0 : contentHeight + (joinsPrevious ? 0 : 8) + 8

    Text {
        objectName: "replyCancelled"
        visible: view.mode === "cancelled"
        width: view.innerWidth
        // The mode, not `visible`, which a hidden screen clears: the text would be laid out again at every switch.
        text: view.mode === "cancelled" ? view.entry.displayText.trim() : ""
        height: view.mode === "cancelled" ? implicitHeight : 0
        wrapMode: Text.Wrap
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        lineHeight: 1.52
        color: "#667085"
    }
    Loader {
        id: markdownLoader
        active: view.mode === "markdown"
        width: view.innerWidth
        sourceComponent: MarkdownView {
            objectName: "replyMarkdown"
            width: view.innerWidth
            text: view.rebuildKey === "off" ? view.displayText : view.search.markedMarkdown(view.entryId, view.displayText)
            searchMarks: view.rebuildKey !== "off"
            growing: view.entry ? view.entry.isStreaming : false
            mathEnabled: true
            windowed: replyWindow.active
            windowTop: replyWindow.top
            windowBottom: replyWindow.bottom
            linkHandler: link => { if (view.timeline && view.timeline.actions) view.timeline.actions.openLink(link) }
            onSelectableTextChanged: view.registerSelectable()
            onSelectableItemChanged: (item, start) => {
                if (view.timeline && view.timeline.selection) view.timeline.selection.registerText(view.entryId, item, start)
            }
        }
        onLoaded: view.registerSelectable()
    }

    // A long reply of a view just made is read on a worker thread: its blocks come after the state that brought it.
    Connections {
        target: view.markdown ? view.markdown.document : null
        function onParsingChanged() {
            if (!view.markdown.document.parsing && view.timeline && view.timeline.controllers)
                view.timeline.controllers.contentArrived()
        }
    }

    TimelineWindow {
        id: replyWindow
        timeline: view.timeline
        item: markdownLoader
    }

    function registerSelectable() {
        if (!timeline || !timeline.selection || !markdown) return
        for (const part of markdown.selectableItems())
            timeline.selection.registerText(entryId, part.item, part.start)
    }

    SearchMarkRegistration {
        timeline: view.timeline
        search: view.search
        item: view.markdown ? view.markdown.activeMarkItem : null
        position: view.markdown ? view.markdown.activeMarkPosition : -1
    }
}
