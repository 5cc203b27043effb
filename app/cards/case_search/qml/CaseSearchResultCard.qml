import QtQuick
import Dorvane
import QtQuick.Layouts

// One found case: its procedure tag, name, court line, keywords and the passage that matched.
Rectangle {
    id: card
    objectName: "caseCard"

    required property var item
    required property int index
    property var services: null
    signal tapped(int row)

    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: column.implicitHeight + 28
    radius: 8
    color: hover.hovered && card.item.openable ? "#F7F9FF" : "#FFFFFF"
    border.color: "#E5E8EF"

    HoverHandler {
        id: hover
        enabled: card.item.openable
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        enabled: card.item.openable
        onTapped: card.tapped(card.index)
    }

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: card.width - 28
        spacing: 8

        Rectangle {
            objectName: "caseProgram"
            visible: card.item.program.length > 0
            implicitWidth: programText.implicitWidth + 12
            implicitHeight: programText.implicitHeight + 4
            radius: 4
            color: "#EEF1FF"
            Text {
                id: programText
                anchors.centerIn: parent
                text: card.item.program
                font.pixelSize: 11
                color: "#4D6BFE"
            }
        }

        Text {
            objectName: "caseName"
            Layout.fillWidth: true
            text: card.item.title
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: "#1F2329"
        }

        Text {
            objectName: "caseMeta"
            Layout.fillWidth: true
            visible: text.length > 0
            text: card.item.metaLine
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#8F959E"
        }

        Flow {
            objectName: "caseKeywords"
            Layout.fillWidth: true
            visible: card.item.keyWords.length > 0
            spacing: 6
            Repeater {
                model: card.item.keyWords
                Rectangle {
                    required property string modelData
                    width: keyword.implicitWidth + 12
                    height: keyword.implicitHeight + 4
                    radius: 4
                    color: "#F2F3F5"
                    Text {
                        id: keyword
                        anchors.centerIn: parent
                        text: parent.modelData
                        font.pixelSize: 11
                        color: "#646A73"
                    }
                }
            }
        }

        Rectangle {
            objectName: "caseHitParagraph"
            Layout.fillWidth: true
            visible: card.item.hitParagraph.length > 0
            implicitHeight: passage.implicitHeight + 20
            radius: 6
            color: "#F7F8FA"
            ResultCardMarkdown {
                id: passage
                x: 10
                y: 10
                width: parent.width - 20
                services: card.services
                text: card.item.hitParagraph
                textColor: "#4E5969"
                baseSize: 12.5
            }
        }
    }
}
