import QtQuick

// A glyph of the application's icon font, addressed by its code point, drawn at exactly `size` pixels (the
// system's text scaling does not apply) in `color`.
//
//   VmIcon { icon: 59105; size: 16; color: "#73000000" }
Text {
    id: glyph
    property int icon: 0
    property real size: 16

    width: size
    height: size
    color: "#1F2329"
    text: icon > 0 ? String.fromCharCode(icon) : ""
    font.family: iconFont.name
    font.pixelSize: Math.max(1, Math.round(size))
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText

    FontLoader {
        id: iconFont
        source: "assets/dorvane-icons.ttf"
    }
}
