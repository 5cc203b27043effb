import QtQuick
import Dorvane

// A markdown text drawn as blocks, one delegate a kind. The caller gives the text, the style, what a tapped link
// does (`linkHandler(link)`, else the `linkActivated` signal only) and whether search marks are drawn.
Column {
    id: markdownView

    property alias text: markdownDocument.text
    property alias searchMarks: markdownDocument.searchMarks
    property alias mathEnabled: markdownDocument.mathEnabled
    property MarkdownStyle style: MarkdownStyle {}
    property var linkHandler: null
    readonly property MarkdownDocument document: markdownDocument
    // With search marks on: the text item showing the active mark and the mark's position in its text (for
    // TextEdit.positionToRectangle); null and -1 without an active mark or while its block is not built.
    readonly property Item activeMarkItem: {
        built.count  // read again once a block's delegate is built
        const block = markdownDocument.activeMarkBlock >= 0 ? blockRepeater.itemAt(markdownDocument.activeMarkBlock) : null
        return block ? block.textItem(markdownDocument.activeMarkRow, markdownDocument.activeMarkColumn) : null
    }
    readonly property int activeMarkPosition: activeMarkItem ? markdownDocument.activeMarkOffset : -1
    QtObject {
        id: built
        property int count: 0
    }

    signal linkActivated(string link)
    // The text items or where their texts start may have changed: ask selectableItems() again.
    signal selectableTextChanged()

    // The text items a selection reads, top to bottom, each with where its text starts in the text
    // markdownShownText() gives for this markdown: [{item, start}].
    function selectableItems() {
        const items = []
        let start = 0
        for (let i = 0; i < blockRepeater.count; ++i) {
            const block = blockRepeater.itemAt(i)
            if (!block || !block.selectable) continue
            // A piece of a long text goes on on the line of the one before.
            if (block.continuation && start > 0) start -= 1
            const item = block.textItem(-1, -1)
            if (item) items.push({ item: item, start: start })
            start += block.plainText.length + 1
        }
        return items
    }

    function openLink(link) {
        // A web picture's placeholder: the picture is loaded now that the user asked for it.
        if (markdownDocument.loadImageOf(link))
            return
        markdownView.linkActivated(link)
        if (markdownView.linkHandler)
            markdownView.linkHandler(link)
    }

    MarkdownDocument {
        id: markdownDocument
        onTextChanged: markdownView.selectableTextChanged()
        onShownTextChanged: markdownView.selectableTextChanged()
        pixelSize: markdownView.style.pixelSize
        headingPixelSizes: markdownView.style.headingPixelSizes
        textColor: markdownView.style.textColor
        linkColor: markdownView.style.linkColor
        monospaceFamily: markdownView.style.monospaceFamily
    }

    Repeater {
        id: blockRepeater
        model: markdownDocument.blocks
        onItemAdded: {
            built.count++
            markdownView.selectableTextChanged()
        }
        delegate: MarkdownBlockDelegate {
            width: markdownView.width
            style: markdownView.style
            view: markdownView
        }
    }
}
