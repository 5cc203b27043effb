import QtQuick
import QtQuick.Layouts
import Dorvane

// An installed skill's card: badge, name and switch, and the description on at most two lines. `entry`: a
// SkillCentreController installed entry. A busy card's switch is dimmed and takes no taps.
Rectangle {
    id: card
    property var entry: ({})
    property bool busy: false
    signal opened()
    signal toggled()

    objectName: "skillCard"
    height: 112
    radius: 10
    color: area.containsMouse ? "#FAFBFF" : "white"
    border.color: area.containsMouse ? "#C9D2FF" : "#E5E6EB"
    border.width: 1

    MouseArea {
        id: area
        objectName: "skillCardArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: card.opened()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            SkillBadge {
                size: 30
                seed: SkillBadges.seed(card.entry.id || "", card.entry.name || "")
                letter: SkillBadges.letter(card.entry.name || "", SkillBadges.letter(card.entry.id || ""))
            }
            Text {
                objectName: "skillCardName"
                Layout.fillWidth: true
                text: card.entry.name || ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 15
                font.weight: Font.Medium
                color: "#1F2329"
            }
            SkillStatusSwitch {
                objectName: "skillCardSwitch"
                on: !!card.entry.enabled
                interactive: !card.busy
                opacity: card.busy ? 0.55 : 1
                onToggled: card.toggled()
            }
        }
        Text {
            objectName: "skillCardDescription"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: SkillCentreRules.descriptionText(card.entry.description || "")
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
}
