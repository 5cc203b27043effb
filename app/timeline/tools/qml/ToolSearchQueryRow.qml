import QtQuick

// The searched words of a web search: the view's icon and title, then the query. `row`: a "searchQuery" panel.
Item {
    id: queryRow
    property var row: ({})

    objectName: "toolSearchQueryRow"
    height: 22
    ToolIcon {
        id: icon
        name: queryRow.row.icon || ""
        size: 16
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: title
        x: icon.width + 6
        anchors.verticalCenter: parent.verticalCenter
        text: queryRow.row.title || ""
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
        color: "#667085"
    }
    Text {
        objectName: "toolSearchQuery"
        visible: text.length > 0
        x: title.x + title.width + 10
        width: Math.max(0, queryRow.width - x)
        anchors.verticalCenter: parent.verticalCenter
        text: queryRow.row.query || ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
        color: "#667085"
    }
}
