import QtQuick
import Dorvane

// A display formula: centred on its own line, scrolling sideways when wider than the column; its source with the
// dollar signs in the inline-code style until it is typeset, and for good when it cannot be (in red when MathJax
// refused it).
Item {
    id: math

    property MarkdownStyle style
    property string tex
    // The part of it shown, in its own coordinates.
    property real windowTop: -Infinity
    property real windowBottom: Infinity

    readonly property bool typeset: formula.status === "typeset"

    objectName: "markdownDisplayMath"
    implicitHeight: typeset ? flick.height + 8 : source.implicitHeight + 8

    Flickable {
        id: flick
        visible: math.typeset
        y: 4
        width: parent.width
        height: formula.implicitHeight
        contentWidth: Math.max(width, formula.implicitWidth)
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        MathFormula {
            id: formula
            objectName: "markdownMathFormula"
            x: Math.max(0, (flick.width - implicitWidth) / 2)
            width: implicitWidth
            height: implicitHeight
            tex: math.tex
            display: true
            fontPixelSize: math.style.pixelSize
            color: math.style.textColor
        }
    }

    // In pieces (PlainTextView), only those near the window built: a refused formula of many thousand characters
    // is never laid out in one piece.
    Rectangle {
        visible: source.visible
        y: source.y
        width: source.width
        height: source.height
        radius: 3
        color: formula.sourceBackground
    }
    PlainTextView {
        id: source
        visible: !math.typeset
        y: 4
        width: parent.width
        chunkName: "markdownMathSource"
        wrapMode: Text.Wrap
        text: formula.sourceText
        font.family: math.style.monospaceFamily
        font.pixelSize: math.style.pixelSize
        color: formula.sourceColor
        // Nothing is built once it is typeset: an empty window above the text.
        windowTop: math.typeset ? -1 : math.windowTop - y
        windowBottom: math.typeset ? -1 : math.windowBottom - y
    }
}
