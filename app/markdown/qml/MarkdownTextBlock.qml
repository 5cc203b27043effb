import QtQuick
import Dorvane

// Headings, paragraphs, list and task items: rich text. A TextEdit, so that a position in it (the active search
// mark) can be turned into a rectangle.
TextEdit {
    id: text

    required property Item block

    objectName: "markdownText"
    readOnly: true
    selectByMouse: block.style.selectByMouse
    activeFocusOnPress: false
    // The timeline's one selection selects in it without focus.
    persistentSelection: true
    selectionColor: "#B3D4FF"
    selectedTextColor: color
    textFormat: TextEdit.RichText
    wrapMode: TextEdit.Wrap
    // The hovered link turns the darker blue: its colour is part of the rich text.
    text: hoveredLink.length === 0 ? block.richText : withHoveredLink(block.richText, hoveredLink)
    color: block.kind === "heading" && block.level >= 5 ? block.style.mutedColor : block.style.textColor
    font.family: block.style.fontFamily
    font.pixelSize: block.textPixelSize
    font.weight: block.kind !== "heading" ? Font.Normal : (block.level <= 3 ? Font.Bold : Font.DemiBold)
    readonly property bool inQuote: block.quoteBars.length > 0
    font.italic: inQuote && block.style.quoteItalic
    opacity: inQuote ? block.style.quoteTextOpacity : 1
    onLinkActivated: link => block.view.openLink(link)

    function withHoveredLink(html, link) {
        const href = link.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
        const anchor = "<a href=\"" + href + "\" style=\"color:"
        return html.split(anchor + block.style.linkColor.toString().toLowerCase())
                   .join(anchor + block.style.linkHoverColor.toString().toLowerCase())
    }

    HoverHandler {
        cursorShape: text.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
    }

    // Inline code sits on a light rounded box with a thin border, 4 pixels wider than its text on each side (within
    // the text's width) and 1 pixel taller above and below; one box a line where the code wraps. Measured again
    // whenever the text is laid out anew.
    readonly property var codeBoxes: {
        text.contentWidth; text.contentHeight
        const spans = block.codeSpans || []
        const boxes = []
        for (let i = 0; i + 1 < spans.length; i += 2) {
            // Not laid out with this text yet.
            if (spans[i + 1] > text.length) continue
            let line = null
            for (let p = spans[i]; p <= spans[i + 1]; ++p) {
                const r = text.positionToRectangle(p)
                if (line && Math.abs(r.y - line.y) < 1) {
                    line.right = r.x
                    continue
                }
                if (line && line.right > line.x) boxes.push(line)
                line = { x: r.x, y: r.y, right: r.x, height: r.height }
            }
            if (line && line.right > line.x) boxes.push(line)
        }
        return boxes
    }
    Repeater {
        model: text.codeBoxes
        Rectangle {
            required property var modelData
            objectName: "markdownInlineCode"
            z: -1
            x: Math.max(0, modelData.x - 4)
            y: modelData.y - 1
            width: Math.min(text.width, modelData.right + 4) - x
            height: modelData.height + 2
            radius: 3
            color: text.block.style.inlineCodeBackground
            border.color: text.block.style.codeBorder
            border.width: 1
        }
    }

    // What hovering a chip does, when the view gives it.
    Repeater {
        model: text.block.view && text.block.view.chipDelegate ? text.block.chips : []
        Loader {
            required property var modelData
            readonly property var chip: modelData
            readonly property Item textItem: text
            sourceComponent: text.block.view.chipDelegate
        }
    }
}
