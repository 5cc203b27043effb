import QtQuick
import QtQuick.Controls

// A replacement as diff rows of 22 pixels: a coloured bar, the line number, the sign and the line's text, which
// fades out at the right edge instead of wrapping. The height comes from the view (lines × 22, 72 to 320); at
// 320 the rows scroll.
Rectangle {
    id: diff
    property var lines: []
    property bool scrolls: false

    readonly property var rowColors: ({ meta: "#F6F8FA", context: "#FFFFFF", added: "#E6F4EA", removed: "#FCE8E6" })
    readonly property var barColors: ({ meta: "#0969DA", context: "transparent", added: "#2E7D32", removed: "#D92D20" })
    readonly property var numberCellColors: ({ meta: "#EFF3F8", context: "#FAFBFC", added: "#DDF3E4", removed: "#F8D7D5" })
    readonly property var signColors: ({ meta: "#0969DA", context: "#667085", added: "#2E7D32", removed: "#D92D20" })

    objectName: "toolDiffPreview"
    radius: 8
    color: "#FFFFFF"
    border.color: "#E6EAF0"
    border.width: 1
    clip: true

    ListView {
        id: list
        anchors.fill: parent
        anchors.margins: 1
        model: diff.lines
        interactive: diff.scrolls
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "toolDiffPreviewScrollBar"
            policy: diff.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        delegate: Rectangle {
            id: row
            required property var modelData
            objectName: "toolDiffLine"
            width: list.width
            height: 22
            color: diff.rowColors[modelData.kind]
            Rectangle { width: 4; height: parent.height; color: diff.barColors[row.modelData.kind] }
            Rectangle {
                x: 4; width: 42; height: parent.height
                color: diff.numberCellColors[row.modelData.kind]
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.number
                    font.family: "DejaVu Sans Mono"
                    font.pixelSize: 11
                    color: diff.signColors[row.modelData.kind]
                    clip: true
                }
            }
            Text {
                x: 46; width: 18
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                text: row.modelData.sign
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 12
                color: diff.signColors[row.modelData.kind]
            }
            Text {
                id: lineText
                objectName: "toolDiffLineText"
                x: 64
                width: parent.width - 64 - 10
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData.text
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                clip: true
                font.family: "DejaVu Sans Mono"
                font.pixelSize: 12
                color: row.modelData.kind === "meta" ? "#0969DA" : "#1F2937"
            }
            // The line's end fades into the row instead of being cut hard.
            Rectangle {
                visible: lineText.implicitWidth > lineText.width
                x: lineText.x + lineText.width - 24
                width: 24
                height: parent.height
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.rgba(row.color.r, row.color.g, row.color.b, 0) }
                    GradientStop { position: 1; color: row.color }
                }
            }
        }
    }
}
