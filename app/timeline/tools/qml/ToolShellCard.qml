import QtQuick

// A shell command as a card: the shell's name, the command, and the call's state (red when it failed, a check
// mark when it succeeded). `card`: a "shellCard" panel.
Rectangle {
    id: shellCard
    property var card: ({})

    objectName: "toolShellCard"
    height: Math.ceil(column.implicitHeight + 36)
    radius: 14
    color: "#F3F4F6"

    Column {
        id: column
        x: 20; y: 18
        width: parent.width - 40
        Text {
            objectName: "toolShellName"
            width: parent.width
            text: shellCard.card.shellName || ""
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 13
            lineHeight: 1.55
            color: "#000000"
            elide: Text.ElideRight
        }
        Item { width: 1; height: 12; visible: command.visible }
        Text {
            id: command
            objectName: "toolShellCommand"
            visible: text.length > 0
            width: parent.width
            text: shellCard.card.command || ""
            wrapMode: Text.WrapAnywhere
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 13
            lineHeight: 1.55
            color: "#000000"
        }
        Item { width: 1; height: 20 }
        Row {
            spacing: 6
            Text {
                objectName: "toolShellStatus"
                text: shellCard.card.statusText || ""
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 14
                lineHeight: 1.45
                color: shellCard.card.isError ? "#D92D20" : "#1F2937"
            }
            ToolIcon {
                objectName: "toolShellCheck"
                visible: shellCard.card.succeeded === true
                name: "check"
                size: 18
                color: "#2E7D32"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
