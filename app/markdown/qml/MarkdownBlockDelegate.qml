import QtQuick
import Dorvane

// One block: the space above it, its containers (list indents, quote bars) and the kind's own delegate.
Item {
    id: blockItem

    required property int blockIndex
    required property int shownTextStart
    required property string kind
    required property string richText
    required property string plainText
    required property int level
    required property string marker
    required property bool checked
    required property string code
    required property string language
    required property bool closed
    required property int gutterWidth
    required property var quoteBars
    required property int spacingBefore
    required property bool continuation
    required property bool continued
    required property int activeMarkOffset
    required property var codeSpans
    required property var chips
    required property real textPixelSize
    property MarkdownStyle style
    property Item view

    // As wide as MarkdownBlocksModel::kListIndent: a list item's marker hangs in it.
    readonly property int listIndent: 22

    objectName: "markdownBlock"
    // Its text is part of what a selection reads (markdownShownText).
    readonly property bool selectable: ["heading", "paragraph", "listItem", "taskItem"].indexOf(kind) >= 0

    // The text item holding a position of this block (a table's: of its cell `row`, `column`); null for blocks
    // without text (code, rules, formulas) or while it is not built.
    function textItem(row, column) {
        if (!content.item) return null
        if (kind === "table") return content.item.cellText(row, column)
        return content.sourceComponent === textComponent ? content.item : null
    }
    height: spacingBefore + content.height
    // The kind's delegate is built. A table piece (up to kMaxTablePieceCells cells, each a rich text item), and in a
    // view that gives its window (a reply in the timeline) every block, is built between frames where the window
    // incubates objects, so that a window reaching many blocks (a screen of formulas, of table pieces) does not
    // stop the window for all of them at once; until it is built the block keeps its estimate.
    readonly property bool built: content.status === Loader.Ready
    readonly property bool windowed: view !== null && view.windowed === true
    // The row is going (the window left it): what is still being built for it is dropped now, while the block's
    // context lives. Left to run on, it would end in a context that is gone.
    property bool released: false
    function release() { released = true }
    // The view that holds it goes (a timeline's row let go by its list): what is still being built is dropped now,
    // while the contexts live; the list clears them before it deletes the row.
    Component.onDestruction: if (!built) release()

    // Quote bars run through the space above a block that continues the same quote.
    Repeater {
        model: blockItem.quoteBars
        Rectangle {
            required property var modelData
            objectName: "markdownQuoteBar"
            x: modelData.x
            y: modelData.joined ? 0 : blockItem.spacingBefore
            width: 3
            height: blockItem.height - y
            radius: 1.5
            color: blockItem.style.quoteBar
        }
    }

    // A list item's marker hangs in its own indent.
    Text {
        visible: blockItem.kind === "listItem"
        objectName: "markdownListMarker"
        x: blockItem.gutterWidth - blockItem.listIndent
        y: blockItem.spacingBefore
        width: blockItem.listIndent - 6
        horizontalAlignment: Text.AlignRight
        text: blockItem.marker
        font.family: blockItem.style.fontFamily
        font.pixelSize: blockItem.textPixelSize
        lineHeight: blockItem.style.lineHeight * blockItem.textPixelSize
        lineHeightMode: Text.FixedHeight
        color: blockItem.style.mutedColor
    }
    Rectangle {
        visible: blockItem.kind === "taskItem"
        objectName: "markdownTaskBox"
        x: blockItem.gutterWidth - blockItem.listIndent + 2
        y: blockItem.spacingBefore + (blockItem.style.lineHeight * blockItem.textPixelSize - height) / 2
        width: 14
        height: 14
        radius: 3
        color: blockItem.checked ? "#2E6DB4" : "white"
        border.color: blockItem.checked ? "#2E6DB4" : "#98A2B3"
        border.width: 1
        Text {
            anchors.centerIn: parent
            visible: blockItem.checked
            text: "✓"
            color: "white"
            font.pixelSize: 11
            font.bold: true
        }
    }

    Loader {
        id: content
        x: blockItem.gutterWidth
        y: blockItem.spacingBefore
        width: blockItem.width - blockItem.gutterWidth
        active: !blockItem.released
        asynchronous: blockItem.kind === "table" || blockItem.windowed
        sourceComponent: {
            switch (blockItem.kind) {
            case "code": return codeComponent
            case "table": return tableComponent
            case "rule": return ruleComponent
            case "displayMath": return mathComponent
            default: return textComponent
            }
        }
    }

    Component {
        id: textComponent
        MarkdownTextBlock {
            block: blockItem
        }
    }
    Component {
        id: codeComponent
        MarkdownCodeBlock {
            style: blockItem.style
            code: blockItem.code
            language: blockItem.language
            closed: blockItem.closed
            continuation: blockItem.continuation
            continued: blockItem.continued
            onCopyRequested: {
                const code = blockItem.view.document.codeOfBlock(blockItem.blockIndex)
                blockItem.view.document.copyText(blockItem.style.codeCopyTrimsEnd ? code.replace(/\s+$/, "") : code)
            }
        }
    }
    Component {
        id: tableComponent
        MarkdownTable {
            style: blockItem.style
            document: blockItem.view.document
            block: blockItem.blockIndex
            continuation: blockItem.continuation
            continued: blockItem.continued
            onLinkActivated: link => blockItem.view.openLink(link)
        }
    }
    Component {
        id: ruleComponent
        Item {
            objectName: "markdownRule"
            height: 9
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: blockItem.style.ruleColor
            }
        }
    }
    Component {
        id: mathComponent
        MarkdownDisplayMath {
            style: blockItem.style
            tex: blockItem.code
            windowTop: blockItem.windowed ? blockItem.view.windowTop - blockItem.y - content.y : -Infinity
            windowBottom: blockItem.windowed ? blockItem.view.windowBottom - blockItem.y - content.y : Infinity
        }
    }
}
