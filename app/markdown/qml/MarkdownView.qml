import QtQuick
import Dorvane

// A markdown text drawn as blocks, one delegate a kind. The caller gives the text, the style, what a tapped link
// does (`linkHandler(link)`, else the `linkActivated` signal only) and whether search marks are drawn.
//
// A caller that shows only part of the view (a timeline) gives that part as the window, in the view's own
// coordinates: only blocks that reach into it are built, each at its place; the others keep their heights (measured
// once drawn, estimated before), so the view's height stays right. Without a window every block is built. The
// block showing the active search mark is always built, so that the search can bring it into view.
Item {
    id: markdownView

    property alias text: markdownDocument.text
    property alias searchMarks: markdownDocument.searchMarks
    property alias mathEnabled: markdownDocument.mathEnabled
    // The text is still growing (a reply streaming); what it was read into gives back its spare room when it stops.
    property alias growing: markdownDocument.growing
    // A result card's text: highlights, and code elements and code spans as chips.
    property alias cardTags: markdownDocument.cardTags
    // Made over every chip of the texts (cardTags), with `chip` ({start, end, link}) and `textItem` (the text item
    // holding it) set: what hovering a chip does.
    property Component chipDelegate: null
    property MarkdownStyle style: MarkdownStyle {}
    property var linkHandler: null
    property bool windowed: false
    property real windowTop: 0
    property real windowBottom: 0
    readonly property MarkdownDocument document: markdownDocument
    readonly property MarkdownBlocksModel blocks: markdownDocument.blocks
    // With search marks on: the text item showing the active mark and the mark's position in its text (for
    // TextEdit.positionToRectangle); null and -1 without an active mark or while its block is not built.
    readonly property Item activeMarkItem: {
        built.revision  // read again once a block's delegate is built or gone
        const row = markdownDocument.activeMarkBlock >= 0 ? blocks.rowOfItem(markdownDocument.activeMarkBlock) : -1
        const block = row >= 0 ? blockRepeater.itemAt(row) : null
        return block ? block.textItem(markdownDocument.activeMarkRow, markdownDocument.activeMarkColumn) : null
    }
    readonly property int activeMarkPosition: activeMarkItem ? markdownDocument.activeMarkOffset : -1
    QtObject {
        id: built
        property int revision: 0
    }

    implicitHeight: blocks.contentHeight

    signal linkActivated(string link)
    // The text items or where their texts start may have changed: ask selectableItems() again.
    signal selectableTextChanged()
    // One block's text item was built, or where its text starts moved: only it needs registering again.
    signal selectableItemChanged(Item item, int start)

    // The built text items a selection reads, top to bottom, each with where its text starts in the text
    // markdownShownText() gives for this markdown: [{item, start}].
    function selectableItems() {
        const items = []
        for (let i = 0; i < blockRepeater.count; ++i) {
            const block = blockRepeater.itemAt(i)
            if (!block || !block.selectable) continue
            const item = block.textItem(-1, -1)
            if (item) items.push({ item: item, start: block.shownTextStart })
        }
        return items
    }

    function announceSelectable(block) {
        if (!block || !block.selectable) return
        const item = block.textItem(-1, -1)
        if (item) markdownView.selectableItemChanged(item, block.shownTextStart)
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
        fontFamily: markdownView.style.fontFamily
        quoteItalic: markdownView.style.quoteItalic
        inlineCodePixelSize: markdownView.style.inlineCodePixelSize
        // At once, not delayed as the window is: the first rows are made for the first screens, not for every block.
        blocks.windowed: markdownView.windowed
    }
    Binding {
        target: markdownView.blocks
        property: "window"
        // Blocks built for a new window change the view's height, which may move the list that gives the window:
        // the window is taken after that, not inside it; its two ends at once.
        delayed: true
        value: markdownView.windowed ? Qt.point(markdownView.windowTop, markdownView.windowBottom)
                                     : Qt.point(-Infinity, Infinity)
    }
    Binding {
        target: markdownView.blocks
        property: "layoutWidth"
        value: markdownView.width
    }
    Binding {
        target: markdownView.blocks
        property: "pinnedItem"
        value: markdownDocument.searchMarks ? markdownDocument.activeMarkBlock : -1
    }

    Repeater {
        id: blockRepeater
        model: markdownView.blocks
        onItemAdded: (index, item) => {
            built.revision++
            markdownView.announceSelectable(item)
        }
        onItemRemoved: (index, item) => {
            // A block still being built stops being built; a built one just goes.
            if (item && !item.built) item.release()
            built.revision++
        }
        delegate: MarkdownBlockDelegate {
            id: blockDelegate
            y: markdownView.blocks.layoutRevision >= 0 ? markdownView.blocks.topOf(blockIndex) : 0
            width: markdownView.width
            style: markdownView.style
            view: markdownView
            onHeightChanged: if (built) markdownView.blocks.setItemHeight(blockIndex, height)
            onBuiltChanged: {
                if (!built) return
                markdownView.announceSelectable(blockDelegate)
                // Last: measured, the block may no longer reach the window and go at once.
                markdownView.blocks.setItemHeight(blockIndex, height)
            }
            onShownTextStartChanged: markdownView.announceSelectable(blockDelegate)
            Component.onCompleted: if (built) markdownView.blocks.setItemHeight(blockIndex, height)
        }
    }
}
