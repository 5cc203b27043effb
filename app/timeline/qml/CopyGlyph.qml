import QtQuick

// The copy icon (two overlapping sheets), or a check mark once copied.
Item {
    id: glyph
    property real size: 14
    property bool checked: false
    property color color: "#667085"
    property color background: "white"
    width: size
    height: size

    Text {
        visible: glyph.checked
        anchors.centerIn: parent
        text: "✓"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: glyph.size
        color: glyph.color
    }
    Rectangle {
        visible: !glyph.checked
        x: glyph.size * 0.3
        width: glyph.size * 0.7
        height: glyph.size * 0.75
        radius: 2
        color: "transparent"
        border.color: glyph.color
        border.width: 1.2
    }
    Rectangle {
        visible: !glyph.checked
        y: glyph.size * 0.25
        width: glyph.size * 0.7
        height: glyph.size * 0.75
        radius: 2
        color: glyph.background
        border.color: glyph.color
        border.width: 1.2
    }
}
