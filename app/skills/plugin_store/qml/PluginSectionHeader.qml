import QtQuick
import Dorvane

// A section's title behind a short red bar, with its count in a pill.
Row {
    id: header
    property string title: ""
    property int count: 0
    spacing: 8
    height: 24

    Rectangle { width: 3; height: 14; radius: 1.5; color: "#D23F3F"; anchors.verticalCenter: parent.verticalCenter }
    PluginText {
        objectName: "sectionTitle"
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        font.pixelSize: 16
        font.weight: Font.DemiBold
    }
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: countText.implicitWidth + 14
        height: 20
        radius: 10
        color: "#F0F2F5"
        PluginText {
            id: countText
            objectName: "sectionCount"
            anchors.centerIn: parent
            text: header.count
            font.pixelSize: 12
            color: "#5C6370"
        }
    }
}
