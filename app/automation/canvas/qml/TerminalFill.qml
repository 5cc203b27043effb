import QtQuick

// The tint of an input or output card: a rounded box shaded from `startColor` at its top-left to `endColor` at
// its bottom-right. On these wide, low boxes the diagonal runs almost across, so the shade is drawn across the
// width; a Rectangle keeps to the canvas's clip on every scene-graph backend.
Rectangle {
    id: fill
    property color startColor: "transparent"
    property color endColor: "transparent"

    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: fill.startColor }
        GradientStop { position: 1; color: fill.endColor }
    }
}
