import QtQuick
import Dorvane

// A display formula: centred on its own line, scrolling sideways when wider than the column; its source with the
// dollar signs in the inline-code style until it is typeset, and for good when it cannot be (in red when MathJax
// refused it).
Item {
    id: math

    property MarkdownStyle style
    property string tex

    readonly property bool typeset: formula.status === "typeset"

    objectName: "markdownDisplayMath"
    implicitHeight: typeset ? flick.height + 8 : source.height + 8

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

    Text {
        id: source
        objectName: "markdownMathSource"
        visible: !math.typeset
        y: 4
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.RichText
        text: formula.sourceHtml
        font.family: math.style.monospaceFamily
        font.pixelSize: math.style.pixelSize
    }
}
