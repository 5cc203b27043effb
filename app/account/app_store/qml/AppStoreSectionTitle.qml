import QtQuick

// A section's heading: a short blue accent bar, the title and a pill with the number of apps in it.
Row {
    id: heading
    property string title
    property int count: 0
    spacing: 8
    height: 24

    Rectangle {
        width: 4
        height: 16
        radius: 2
        color: "#0071E3"
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        objectName: "sectionTitle"
        text: heading.title
        color: "#1F2329"
        font.pixelSize: 15
        font.weight: Font.DemiBold
        anchors.verticalCenter: parent.verticalCenter
    }
    Rectangle {
        width: Math.max(22, countText.implicitWidth + 12)
        height: 18
        radius: 9
        color: "#EAF2FD"
        anchors.verticalCenter: parent.verticalCenter
        Text {
            id: countText
            objectName: "sectionCount"
            anchors.centerIn: parent
            text: heading.count
            color: "#0071E3"
            font.pixelSize: 11
            font.weight: Font.Medium
        }
    }
}
