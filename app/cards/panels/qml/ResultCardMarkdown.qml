import QtQuick
import Dorvane

// The markdown of a result card's detail (a legal consultation's answer, a similar case's reasoning): highlights,
// and citations of legal provisions drawn as chips that show the provision when the pointer rests on them.
// Sized by its width; its height is the text's.
Item {
    id: cardMarkdown

    property CardServices services: null
    property string text: ""
    property color textColor: "#344054"
    property real baseSize: 13

    implicitHeight: view.implicitHeight

    CardMarkdownLinks {
        id: links
        services: cardMarkdown.services
    }

    MarkdownView {
        id: view
        objectName: "resultCardMarkdownView"
        width: cardMarkdown.width
        text: cardMarkdown.text
        cardTags: true
        mathEnabled: false
        linkHandler: link => links.open(link)
        chipDelegate: Component {
            FactCodeChip {
                services: cardMarkdown.services
            }
        }
        style: MarkdownStyle {
            pixelSize: cardMarkdown.baseSize
            lineHeight: 1.6
            headingPixelSizes: [cardMarkdown.baseSize + 4, cardMarkdown.baseSize + 2, cardMarkdown.baseSize + 1,
                                cardMarkdown.baseSize, cardMarkdown.baseSize, cardMarkdown.baseSize]
            headingLineHeights: [1.5, 1.5, 1.5, 1.6, 1.6, 1.6]
            textColor: cardMarkdown.textColor
            mutedColor: cardMarkdown.textColor
            linkColor: "#2E6DB4"
            inlineCodePixelSize: 12
            codePixelSize: 12
            selectByMouse: true
            quoteItalic: true
            quoteTextOpacity: 0.7
        }
    }
}
