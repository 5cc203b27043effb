import QtQuick
import Dorvane

// Headings, paragraphs, list and task items: rich text. A TextEdit, so that a position in it (the active search
// mark) can be turned into a rectangle.
TextEdit {
    id: text

    required property Item block

    objectName: "markdownText"
    readOnly: true
    selectByMouse: false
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
}
