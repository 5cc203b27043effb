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

    signal linkActivated(string link)

    function openLink(link) {
        markdownView.linkActivated(link)
        if (markdownView.linkHandler)
            markdownView.linkHandler(link)
    }

    MarkdownDocument {
        id: markdownDocument
        pixelSize: markdownView.style.pixelSize
        headingPixelSizes: markdownView.style.headingPixelSizes
        textColor: markdownView.style.textColor
        linkColor: markdownView.style.linkColor
        monospaceFamily: markdownView.style.monospaceFamily
    }

    Repeater {
        model: markdownDocument.blocks
        delegate: MarkdownBlockDelegate {
            width: markdownView.width
            style: markdownView.style
            view: markdownView
        }
    }
}
