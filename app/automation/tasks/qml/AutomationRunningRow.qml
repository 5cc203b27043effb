import QtQuick
import QtQuick.Layouts
import Dorvane

// A run in progress: a small blue spinner, the run's name, the folder chip and "进行中" in grey. A tap opens the
// run's conversation.
AutomationTaskRow {
    id: tile
    objectName: "automationRunningRow"
    property var row: ({})

    Spinner {
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: 14
        Layout.preferredHeight: 14
        color: "#2563EB"
        lineWidth: 2
    }
    Text {
        objectName: "automationRunningName"
        Layout.maximumWidth: implicitWidth
        Layout.fillWidth: true
        text: tile.row.name || ""
        color: "#1F2329"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        font.weight: Font.Medium
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
    }
    AutomationTaskChip {
        objectName: "automationRunningFolder"
        visible: (tile.row.folderLabel || "") !== ""
        text: tile.row.folderLabel || ""
        maxWidth: 180
    }
    Item { Layout.fillWidth: true }
    Text {
        objectName: "automationRunningStatus"
        text: tile.row.statusLabel || ""
        color: "#86909C"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
        textFormat: Text.PlainText
    }
}
