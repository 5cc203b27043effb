import QtQuick
import Dorvane

// A section of the detail body: its title (with a lighter count when given), a divider, its rows, and 30 points
// of space below.
Column {
    id: section
    property string title: ""
    property int count: -1
    default property alias rows: rowColumn.data
    spacing: 12
    bottomPadding: 30

    Row {
        spacing: 6
        PluginText {
            id: titleText
            objectName: "detailSectionTitle"
            text: section.title
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        PluginText {
            objectName: "detailSectionCount"
            visible: section.count >= 0
            anchors.baseline: titleText.baseline
            text: section.count
            font.pixelSize: 13
            color: "#8A919F"
        }
    }
    Rectangle { width: section.width; height: 1; color: "#EBEDF0" }
    Column {
        id: rowColumn
        width: section.width
        spacing: 10
    }
}
