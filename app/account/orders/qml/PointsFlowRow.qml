import QtQuick
import QtQuick.Layouts

// One points record: its title in bold over its time in grey at the left, the points at the right (green with
// a "+" for a gain). Every row but the first has a dashed line above it.
Item {
    id: row
    property var record: ({})
    property bool first: false

    implicitHeight: 68

    PointsDashedLine {
        objectName: "pointsRowDash"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        visible: !row.first
    }

    RowLayout {
        anchors.fill: parent
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 6
            Text {
                objectName: "pointsRowTitle"
                Layout.fillWidth: true
                text: row.record.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 14
                font.bold: true
                color: "#1F2329"
            }
            Text {
                objectName: "pointsRowTime"
                text: row.record.time
                textFormat: Text.PlainText
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 12
                color: "#8C8C8C"
            }
        }
        Text {
            objectName: "pointsRowPoints"
            Layout.alignment: Qt.AlignVCenter
            text: row.record.points
            textFormat: Text.PlainText
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 16
            font.bold: true
            color: row.record.gain ? "#28A745" : "#1F2329"
        }
    }
}
