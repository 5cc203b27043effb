import QtQuick
import Dorvane

// A table, or a piece of a long one (the pieces follow each other as one grid, the header at the top of the first):
// header rows on grey, thin borders, cells aligned as the table says; scrolls sideways when wider than the column.
// The columns' widths and places come from the table model; only the columns within and near the visible part of
// the sideways scroll get cell items, and a row is as high as its highest cell with an item.
Flickable {
    id: table

    property MarkdownStyle style
    property MarkdownDocument document
    property int block: -1
    property bool continuation: false
    property bool continued: false

    signal linkActivated(string link)

    // The text item of a cell, or null while it is not built.
    function cellText(row, column) {
        builtCells.count  // asked again once cells are built or dropped
        const rowItem = rowRepeater.itemAt(row)
        if (!rowItem) return null
        for (let i = 0; i < rowItem.children.length; ++i) {
            const cell = rowItem.children[i]
            if (cell.column === column) return cell
        }
        return null
    }

    // Brings a column into the visible part (the active search mark's cell).
    function showColumn(column) {
        if (column < 0 || column >= tableModel.columnCount) return
        const left = tableModel.columnLeft(column)
        const right = left + tableModel.columnWidth(column)
        if (left < contentX) contentX = left
        else if (right > contentX + width) contentX = Math.max(0, Math.min(left, contentWidth - width))
    }

    objectName: "markdownTable"
    // The pieces of a long table stand on each other: the gap below is only under the last.
    implicitHeight: rowColumn.height + (continued ? 0 : 8)
    contentWidth: tableModel.width
    contentHeight: rowColumn.height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    QtObject {
        id: builtCells
        property int count: 0
        property int rows: 0
    }

    // Built between frames, with the rows the piece had when it was made: rows that come meanwhile wait until it is
    // built (so that a piece a streamed table grows is done), and are made at once after.
    property bool completed: false
    MarkdownTableModel {
        id: tableModel
        document: table.document
        block: table.block
        holdingRows: !table.completed
        fontFamily: table.style.fontFamily
        pixelSize: table.style.pixelSize
        viewX: table.contentX
        viewWidth: table.width
    }

    // The pieces of a table scroll sideways together.
    onContentXChanged: tableModel.scrollX = contentX
    Connections {
        target: tableModel
        function onScrollXChanged() {
            if (Math.abs(table.contentX - tableModel.scrollX) >= 0.5) table.contentX = tableModel.scrollX
        }
    }

    // The active search mark in a cell of this piece: its column is scrolled into view.
    readonly property int activeMarkColumn: document && document.activeMarkBlock === block ? document.activeMarkColumn : -1
    onActiveMarkColumnChanged: showColumn(activeMarkColumn)
    Component.onCompleted: {
        completed = true
        if (tableModel.scrollX > 0) contentX = tableModel.scrollX
        showColumn(activeMarkColumn)
    }

    // The outer border: its top belongs to the first piece, its bottom to the last.
    Rectangle {
        y: table.continuation ? -1 : 0
        width: tableModel.width
        height: rowColumn.height + (table.continuation ? 1 : 0) + (table.continued ? 1 : 0)
        color: "transparent"
        border.color: table.style.tableBorder
        border.width: 1
        z: 1
    }

    // The rows one under the other, each placed on whole pixels as a grid layout places them.
    Item {
        id: rowColumn
        width: tableModel.width
        height: {
            builtCells.rows  // asked again once rows are built or dropped
            const last = rowRepeater.count > 0 ? rowRepeater.itemAt(rowRepeater.count - 1) : null
            return last ? last.rowBottom : 0
        }

        Repeater {
            id: rowRepeater
            model: tableModel
            onItemAdded: builtCells.rows++
            onItemRemoved: builtCells.rows++

            Item {
                id: rowItem
                required property int index
                required property int version
                required property bool header
                // The highest cell with an item; one line while none has one.
                readonly property real oneLine: Math.ceil(table.style.pixelSize * table.style.lineHeight) + 14
                readonly property real naturalHeight: {
                    let highest = 0
                    for (let i = 0; i < children.length; ++i) highest = Math.max(highest, children[i].implicitHeight)
                    return highest > 0 ? highest : oneLine
                }
                readonly property Item above: {
                    builtCells.rows
                    return index > 0 ? rowRepeater.itemAt(index - 1) : null
                }
                readonly property real rowTop: above ? above.rowBottom : 0
                readonly property real rowBottom: rowTop + naturalHeight
                y: Math.round(rowTop)
                width: tableModel.width
                height: Math.round(rowBottom) - Math.round(rowTop)

                Repeater {
                    model: tableModel.columns
                    onItemAdded: builtCells.count++
                    onItemRemoved: builtCells.count++

                    // The cell is its text, 12 pixels in from each side and 7 from the top and bottom, on its box: one
                    // item that measures itself, with nothing of its own to read that a cell being dropped half made
                    // may not have yet.
                    TextEdit {
                        id: cell
                        objectName: "markdownTableCell"
                        required property int column
                        required property int columnX
                        required property int columnWidth
                        required property int alignment
                        readonly property int row: rowItem.index
                        x: columnX
                        width: columnWidth
                        height: rowItem.height
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 7
                        bottomPadding: 7
                        readOnly: true
                        selectByMouse: false
                        activeFocusOnPress: false
                        textFormat: TextEdit.RichText
                        wrapMode: TextEdit.Wrap
                        text: {
                            rowItem.version  // read again when the row changes
                            return tableModel.cellText(rowItem.index, cell.column)
                        }
                        horizontalAlignment: cell.alignment === 0 ? TextEdit.AlignHCenter
                                           : cell.alignment === 1 ? TextEdit.AlignRight : TextEdit.AlignLeft
                        color: table.style.textColor
                        font.family: table.style.fontFamily
                        font.pixelSize: table.style.pixelSize
                        font.weight: rowItem.header ? Font.DemiBold : Font.Normal
                        onLinkActivated: link => table.linkActivated(link)
                        Rectangle {
                            z: -1
                            anchors.fill: parent
                            color: rowItem.header ? table.style.tableHeaderBackground : "white"
                            border.color: table.style.tableBorder
                            border.width: 0.5
                        }
                    }
                }
            }
        }
    }
}
