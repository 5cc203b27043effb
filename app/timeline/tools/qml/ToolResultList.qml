import QtQuick

// Found files or matching lines on a light grey box, one row each: an arrow, the location, the matching text
// (grey) and the searched directory (small grey). `rows`: the "rows" of a "resultList" panel.
Rectangle {
    id: list
    property var rows: []

    objectName: "toolResultList"
    height: Math.ceil(column.implicitHeight + 20)
    radius: 8
    color: "#F3F4F6"

    Column {
        id: column
        x: 12; y: 10
        width: parent.width - 24
        spacing: 6
        Repeater {
            model: list.rows
            delegate: Row {
                id: row
                required property var modelData
                objectName: "toolResultRow"
                width: column.width
                spacing: 6
                ToolIcon {
                    name: "arrow-down"
                    size: 14
                    color: "#4B8CA8"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: location
                    objectName: "toolResultLocation"
                    width: Math.min(implicitWidth, row.width - 20)
                    text: row.modelData.location
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 13
                    color: "#1F2937"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: matchText
                    objectName: "toolResultText"
                    visible: text.length > 0
                    width: Math.max(0, Math.min(implicitWidth, row.width - 20 - location.width - 6))
                    text: row.modelData.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 12
                    color: "#667085"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "toolResultDirectory"
                    visible: text.length > 0
                    width: Math.max(0, row.width - 20 - location.width - 6 - (matchText.visible ? matchText.width + 6 : 0))
                    text: row.modelData.directory
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 10
                    color: "#667085"
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
