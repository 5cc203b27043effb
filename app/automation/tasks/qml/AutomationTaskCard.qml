import QtQuick
import QtQuick.Layouts
import Dorvane

// A scheduled task: a dot, its name, the folder chip, the frequency and time chip, and on the right "已暂停" or
// the countdown. A paused task is drawn in lighter greys. A tap opens the form to edit it.
AutomationTaskRow {
    id: card
    objectName: "automationTaskCard"
    property var row: ({})
    readonly property bool paused: row.paused === true

    Rectangle {
        objectName: "automationTaskDot"
        Layout.alignment: Qt.AlignVCenter
        width: 8
        height: 8
        radius: 4
        color: card.paused ? "#C9CDD4" : "#3F59FF"
    }
    Text {
        objectName: "automationTaskName"
        Layout.maximumWidth: implicitWidth
        Layout.fillWidth: true
        text: card.row.name || ""
        color: card.paused ? "#A9AEB8" : "#1F2329"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        font.weight: Font.Medium
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
    }
    AutomationTaskChip {
        objectName: "automationTaskFolder"
        visible: (card.row.folderLabel || "") !== ""
        text: card.row.folderLabel || ""
        maxWidth: 180
    }
    AutomationTaskChip {
        objectName: "automationTaskSchedule"
        text: card.row.scheduleChip || ""
        maxWidth: 140
    }
    Item { Layout.fillWidth: true }
    Text {
        objectName: "automationTaskStatus"
        text: card.row.statusText || ""
        color: card.paused ? "#C9CDD4" : "#86909C"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
        textFormat: Text.PlainText
    }
}
