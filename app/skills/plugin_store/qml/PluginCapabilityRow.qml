import QtQuick
import Dorvane

// A setting or an MCP server: its title in bold, the subtitle below when there is one, and a trailing control.
Item {
    id: row
    property string title: ""
    property string subtitle: ""
    default property alias trailing: trailingSlot.data

    height: Math.max(40, texts.implicitHeight + 8)

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: trailingSlot.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        PluginText {
            objectName: "capabilityTitle"
            width: parent.width
            text: row.title
            font.weight: Font.DemiBold
        }
        PluginText {
            objectName: "capabilitySubtitle"
            width: parent.width
            visible: row.subtitle !== ""
            text: row.subtitle
            font.pixelSize: 12
            color: "#8A919F"
            wrapMode: Text.Wrap
            maximumLineCount: 3
        }
    }
    Item {
        id: trailingSlot
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
