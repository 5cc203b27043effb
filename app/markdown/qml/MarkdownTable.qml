import QtQuick
import QtQuick.Layouts
import Dorvane

// A table: header rows on grey, thin borders, cells aligned as the table says; scrolls sideways when wider than
// the column.
Flickable {
    id: table

    property MarkdownStyle style
    property var rows: []
    property int headerRows: 1
    property var alignments: []

    signal linkActivated(string link)

    // The text item of a cell, or null while it is not built.
    function cellText(row, column) {
        for (let i = 0; i < cells.count; ++i) {
            const cell = cells.itemAt(i)
            if (cell && cell.modelData.row === row && cell.modelData.column === column) return cell.text
        }
        return null
    }

    objectName: "markdownTable"
    implicitHeight: grid.height + 8
    contentWidth: grid.width
    contentHeight: grid.height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Rectangle {
        width: grid.width
        height: grid.height
        color: "transparent"
        border.color: table.style.tableBorder
        border.width: 1
        z: 1
    }

    GridLayout {
        id: grid
        columns: Math.max(1, table.alignments.length)
        columnSpacing: 0
        rowSpacing: 0

        Repeater {
            id: cells
            model: {
                const cells = []
                for (let r = 0; r < table.rows.length; ++r)
                    for (let c = 0; c < table.rows[r].length; ++c)
                        cells.push({row: r, column: c, html: table.rows[r][c]})
                return cells
            }
            Rectangle {
                required property var modelData
                readonly property Item text: cellText
                Layout.row: modelData.row
                Layout.column: modelData.column
                Layout.fillWidth: true
                Layout.fillHeight: true
                // The cell's text on one line, measured apart: the wrapped text's own width follows the column's.
                Layout.preferredWidth: Math.min(Math.ceil(natural.implicitWidth) + 30, 320)
                Layout.preferredHeight: cellText.height + 14
                color: modelData.row < table.headerRows ? table.style.tableHeaderBackground : "white"
                border.color: table.style.tableBorder
                border.width: 0.5
                Text {
                    id: natural
                    visible: false
                    textFormat: Text.RichText
                    text: parent.modelData.html
                    font.family: table.style.fontFamily
                    font.pixelSize: table.style.pixelSize
                    font.weight: parent.modelData.row < table.headerRows ? Font.DemiBold : Font.Normal
                }
                TextEdit {
                    id: cellText
                    objectName: "markdownTableCell"
                    x: 12
                    y: 7
                    width: parent.width - 24
                    readOnly: true
                    selectByMouse: false
                    activeFocusOnPress: false
                    textFormat: TextEdit.RichText
                    wrapMode: TextEdit.Wrap
                    text: parent.modelData.html
                    horizontalAlignment: {
                        const a = table.alignments[parent.modelData.column]
                        return a === 0 ? TextEdit.AlignHCenter : a === 1 ? TextEdit.AlignRight : TextEdit.AlignLeft
                    }
                    color: table.style.textColor
                    font.family: table.style.fontFamily
                    font.pixelSize: table.style.pixelSize
                    font.weight: parent.modelData.row < table.headerRows ? Font.DemiBold : Font.Normal
                    onLinkActivated: link => table.linkActivated(link)
                }
            }
        }
    }
}
