import QtQuick

// The chat's one icon wrapper: every chat view draws its icons through it, so pointing it at the application's
// icon font changes them all at once. Until then each name draws a plain placeholder glyph.
Text {
    id: icon
    property string name: ""
    property real size: 16

    readonly property var glyphs: ({
        "search": "⌕", "up": "▲", "down": "▼", "close": "✕", "sidebar": "▥", "replay": "↻", "stop": "■",
        "error": "!", "attach": "+", "send": "➤", "expert": "☺", "folder": "▤", "model": "≋", "chevron-down": "⌄",
        "chevron-right": "›", "chevron-left": "‹", "check": "✓", "shield": "⚠", "edit": "✎", "refresh": "⟳",
        "logo": "◆", "loading": "◌", "rename": "✎", "delete": "✖", "broken-image": "⊘", "upload": "⇪",
        "feedback": "✍", "tool": "⚙"
    })

    text: glyphs[name] !== undefined ? glyphs[name] : "•"
    font.pixelSize: size
    font.family: "Noto Sans CJK SC"
    color: "#1F2329"
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
}
