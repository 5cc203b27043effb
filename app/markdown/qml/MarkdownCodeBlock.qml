import QtQuick
import QtQuick.Controls
import Dorvane

// A code block: the language (or "code", with " ..." while its closing fence has not arrived), a copy button for
// the code exactly as received, and the code without trailing white space, scrolling sideways instead of wrapping.
// A long block comes in pieces: a piece that continues another has no header, and the joined edges of the box are
// cut off so that the pieces read as one box.
Item {
    id: codeBlock

    property MarkdownStyle style
    property string code
    property string language
    property bool closed: true
    property bool continuation: false
    property bool continued: false

    signal copyRequested(string text)

    // How far a joined edge of the box reaches past this item (beyond its rounding and border).
    readonly property int joinOverlap: 10

    objectName: "markdownCodeBlock"
    implicitHeight: (continuation ? 0 : 8 + header.height + 1) + codeArea.height + (continued ? 0 : 8)
    clip: continuation || continued

    Rectangle {
        id: box
        y: codeBlock.continuation ? -codeBlock.joinOverlap : 8
        width: parent.width
        height: (codeBlock.continuation ? codeBlock.joinOverlap : header.height + 1) + codeArea.height
                + (codeBlock.continued ? codeBlock.joinOverlap : 0)
        radius: 8
        color: codeBlock.style.codeBackground
        border.color: codeBlock.style.codeBorder
        border.width: 1

        Item {
            id: header
            visible: !codeBlock.continuation
            width: parent.width
            height: codeBlock.continuation ? 0 : 34
            Text {
                objectName: "markdownCodeLabel"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.right: copyButton.left
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                text: (codeBlock.style.codeCaption !== "" ? codeBlock.style.codeCaption
                       : codeBlock.language.trim().length > 0 ? codeBlock.language.trim() : "code")
                      + (codeBlock.closed ? "" : " ...")
                font.family: codeBlock.style.fontFamily
                font.pixelSize: 12
                color: codeBlock.style.mutedColor
            }
            Item {
                id: copyButton
                objectName: "markdownCodeCopy"
                anchors.right: parent.right
                width: copyLabel.visible ? copyLabel.x + copyLabel.implicitWidth + 12 : 34
                height: 34
                ToolTip.text: "Copy code"
                ToolTip.visible: copyHover.hovered
                // Two overlapping sheets: the copy icon.
                Rectangle {
                    x: 13; y: 10; width: 10; height: 12; radius: 2
                    color: "transparent"; border.color: codeBlock.style.mutedColor; border.width: 1.2
                }
                Rectangle {
                    x: 10; y: 13; width: 10; height: 12; radius: 2
                    color: codeBlock.style.codeBackground; border.color: codeBlock.style.mutedColor; border.width: 1.2
                }
                Text {
                    id: copyLabel
                    objectName: "markdownCodeCopyLabel"
                    visible: codeBlock.style.codeCopyLabel !== ""
                    x: 28
                    anchors.verticalCenter: parent.verticalCenter
                    text: codeBlock.style.codeCopyLabel
                    font.family: codeBlock.style.fontFamily
                    font.pixelSize: 12
                    color: codeBlock.style.mutedColor
                }
                TapHandler {
                    onTapped: codeBlock.copyRequested(codeBlock.code)
                }
                HoverHandler {
                    id: copyHover
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
        Rectangle {
            visible: !codeBlock.continuation
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: codeBlock.style.codeBorder
        }
        Flickable {
            id: codeArea
            anchors.top: header.bottom
            anchors.topMargin: codeBlock.continuation ? codeBlock.joinOverlap : 1
            x: 1
            width: parent.width - 2
            height: codeText.height + (codeBlock.continuation ? 0 : 10) + (codeBlock.continued ? 0 : 10)
            contentWidth: codeText.width + 24
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Text {
                id: codeText
                objectName: "markdownCodeText"
                x: 12
                y: codeBlock.continuation ? 0 : 10
                // Blank lines at the end of a piece that another continues are part of the code shown.
                text: codeBlock.continued ? codeBlock.code.replace(/\n$/, "") : codeBlock.code.replace(/\s+$/, "")
                textFormat: Text.PlainText
                font.family: codeBlock.style.monospaceFamily
                font.pixelSize: codeBlock.style.codePixelSize
                lineHeight: codeBlock.style.codeLineHeight * codeBlock.style.codePixelSize
                lineHeightMode: Text.FixedHeight
                color: codeBlock.style.textColor
            }
        }
    }
}
