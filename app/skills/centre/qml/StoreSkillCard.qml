import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// A store skill's card: icon, title and description, and the download button (a spinner while downloading, when
// the card also ignores taps). `item`: {skillId, title, description, iconLargeUrl}.
Rectangle {
    id: card
    property var item: ({})
    property bool downloading: false
    signal opened()
    signal downloadRequested()

    objectName: "storeSkillCard"
    height: 112
    radius: 10
    color: area.containsMouse && !downloading ? "#FAFBFF" : "white"
    border.color: area.containsMouse && !downloading ? "#C9D2FF" : "#E5E6EB"
    border.width: 1

    MouseArea {
        id: area
        objectName: "storeSkillCardArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: card.downloading ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: if (!card.downloading) card.opened()
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        SkillIcon {
            Layout.alignment: Qt.AlignTop
            size: 34
            source: card.item.iconLargeUrl || ""
            seed: SkillBadges.seed(card.item.skillId || "", card.item.title || "")
            letter: SkillBadges.letter(card.item.title || "", SkillBadges.letter(card.item.skillId || ""))
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 6
            Text {
                objectName: "storeSkillCardTitle"
                Layout.fillWidth: true
                text: card.item.title || ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 15
                font.weight: Font.Medium
                color: "#1F2329"
            }
            Text {
                objectName: "storeSkillCardDescription"
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: card.item.description || ""
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
                verticalAlignment: Text.AlignTop
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 13
                lineHeight: 1.35
                color: "#86909C"
            }
        }
        Item {
            Layout.alignment: Qt.AlignTop
            width: 28
            height: 28
            Spinner {
                objectName: "storeSkillCardSpinner"
                visible: card.downloading
                anchors.centerIn: parent
                width: 18
                height: 18
            }
            Rectangle {
                objectName: "storeSkillCardDownload"
                visible: !card.downloading
                anchors.fill: parent
                radius: 14
                color: downloadArea.containsMouse ? "#EEF1FF" : "transparent"
                Rectangle {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    radius: 10
                    color: "transparent"
                    border.color: "#3F59FF"
                    border.width: 1.5
                    VmIcon {
                        anchors.centerIn: parent
                        icon: 59107
                        size: 14
                        color: "#3F59FF"
                    }
                }
                MouseArea {
                    id: downloadArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.downloadRequested()
                }
                ToolTip.visible: downloadArea.containsMouse
                ToolTip.text: "下载并安装"
            }
        }
    }
}
