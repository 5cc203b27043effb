import QtQuick
import QtQuick.Controls

// Web search results on a light grey box: a link icon and the title, underlined under the pointer, the link as a
// tooltip after a short rest; a click hands the link to `registry.openSearchResultLink`, which opens only http,
// https and mailto.
Rectangle {
    id: box
    property var results: []
    property var registry: null

    objectName: "toolSearchResults"
    height: Math.ceil(column.implicitHeight + 20)
    radius: 8
    color: "#F3F4F6"

    Column {
        id: column
        x: 12; y: 10
        width: parent.width - 24
        spacing: 6
        Repeater {
            model: box.results
            delegate: Item {
                id: resultRow
                required property var modelData
                objectName: "toolSearchResultRow"
                width: column.width
                height: 20
                ToolIcon {
                    id: linkIcon
                    name: "link"
                    size: 15
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "toolSearchResultTitle"
                    x: linkIcon.width + 8
                    width: parent.width - x
                    anchors.verticalCenter: parent.verticalCenter
                    text: resultRow.modelData.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 13
                    font.underline: hover.hovered
                    color: "#1F2937"
                }
                HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
                TapHandler {
                    onTapped: if (box.registry) box.registry.openSearchResultLink(resultRow.modelData.link)
                }
                ToolTip.visible: hover.hovered
                ToolTip.delay: 350
                ToolTip.text: resultRow.modelData.link
            }
        }
    }
}
