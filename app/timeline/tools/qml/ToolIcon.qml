import QtQuick

// A tool view's icon by the name its view gives (placeholder glyphs until the application's icon font lands).
Text {
    id: icon
    property string name: ""
    property real size: 16

    readonly property var glyphs: ({
        "visibility": "◉", "pencil": "✎", "note-edit": "✍", "terminal": "⌨", "globe": "◍", "globe-search": "⊕",
        "code": "⟨⟩", "search": "⌕", "question": "?", "event-repeat": "↻", "tool": "⚙", "forum": "✉",
        "list-search": "☰", "play": "▶", "link": "↗", "arrow-down": "↓", "check": "✓",
        "chevron-right": "›", "chevron-down": "⌄"
    })

    text: glyphs[name] !== undefined ? glyphs[name] : "•"
    font.pixelSize: size
    // A wide glyph ("⌨") shrinks into the box instead of spilling onto the title beside it.
    fontSizeMode: Text.Fit
    minimumPixelSize: 8
    font.family: "DejaVu Sans"
    color: "#667085"
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
}
