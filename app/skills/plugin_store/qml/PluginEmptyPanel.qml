import QtQuick
import Dorvane

// A full-width light panel with one line of text: loading, empty or failed.
Rectangle {
    id: panel
    property string text: ""
    height: 64
    radius: 10
    color: "#FAFBFC"
    border.color: "#E5E8EF"
    border.width: 1

    PluginText {
        objectName: "emptyPanelText"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        text: panel.text
        color: "#8A919F"
        horizontalAlignment: Text.AlignHCenter
    }
}
