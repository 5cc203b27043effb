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

        // A count, not a list of cells: while a streamed table grows, its cells keep their items and only their
        // texts change; the cells are made again only when a row is added.
        Repeater {
            model: table.rows.length * grid.columns
            Rectangle {
                id: cell
                required property int index
                readonly property int row: Math.floor(index / grid.columns)
                readonly property int column: index % grid.columns
                readonly property string html: {
                    const cells = table.rows[row]
                    return cells && column < cells.length ? cells[column] : ""
                }
                Layout.row: row
                Layout.column: column
                Layout.fillWidth: true
                Layout.fillHeight: true
                // The cell's text on one line, measured apart: the wrapped text's own width follows the column's.
                Layout.preferredWidth: Math.min(Math.ceil(natural.implicitWidth) + 30, 320)
                Layout.preferredHeight: cellText.height + 14
                color: cell.row < table.headerRows ? table.style.tableHeaderBackground : "white"
                border.color: table.style.tableBorder
                border.width: 0.5
                Text {
                    id: natural
                    visible: false
                    textFormat: Text.RichText
                    text: cell.html
                    font.family: table.style.fontFamily
                    font.pixelSize: table.style.pixelSize
                    font.weight: cell.row < table.headerRows ? Font.DemiBold : Font.Normal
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
                    text: cell.html
                    horizontalAlignment: {
                        const a = table.alignments[cell.column]
                        return a === 0 ? TextEdit.AlignHCenter : a === 1 ? TextEdit.AlignRight : TextEdit.AlignLeft
                    }
                    color: table.style.textColor
                    font.family: table.style.fontFamily
                    font.pixelSize: table.style.pixelSize
                    font.weight: cell.row < table.headerRows ? Font.DemiBold : Font.Normal
                    onLinkActivated: link => table.linkActivated(link)
                }
            }
        }
    }
}
