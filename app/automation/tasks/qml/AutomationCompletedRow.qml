import QtQuick
import QtQuick.Layouts
import Dorvane

// A finished run: a dot in its status colour, its title, the folder chip, the status label in its colour, when
// it finished, and the status icon. A tap opens the run's conversation.
AutomationTaskRow {
    id: tile
    objectName: "automationCompletedRow"
    property var row: ({})

    Rectangle {
        objectName: "automationCompletedDot"
        Layout.alignment: Qt.AlignVCenter
        width: 8
        height: 8
        radius: 4
        color: tile.row.dotColor || "#2563EB"
    }
    Text {
        objectName: "automationCompletedTitle"
        Layout.maximumWidth: implicitWidth
        Layout.fillWidth: true
        text: tile.row.title || ""
        color: "#1F2329"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        font.weight: Font.Medium
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
    }
    AutomationTaskChip {
        objectName: "automationCompletedFolder"
        visible: (tile.row.folderLabel || "") !== ""
        text: tile.row.folderLabel || ""
        maxWidth: 180
    }
    Item { Layout.fillWidth: true }
    Text {
        objectName: "automationCompletedStatus"
        text: tile.row.statusLabel || ""
        color: tile.row.textColor || "#2563EB"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
        textFormat: Text.PlainText
    }
    Text {
        objectName: "automationCompletedTime"
        text: tile.row.timeText || ""
        color: "#86909C"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
        textFormat: Text.PlainText
    }
    Item {
        Layout.preferredWidth: 16
        Layout.preferredHeight: 16
        VmIcon {
            anchors.fill: parent
            visible: tile.row.icon !== "hourglass"
            icon: tile.row.icon === "check" ? 59089 : 59105
            size: 16
            color: tile.row.textColor || "#2563EB"
        }
        TaskLineIcon {
            anchors.fill: parent
            visible: tile.row.icon === "hourglass"
            kind: "hourglass"
            lineWidth: 2
            color: tile.row.textColor || "#2563EB"
        }
    }
}
