import QtQuick
import QtQuick.Layouts
import Dorvane

// One expert of the store's grid, 148 high at the width the grid gives it: the avatar, the heading (with the
// update pill while a newer role file is offered), the name under a title, the description and up to four tags on
// one line. The whole card opens the detail; the consult button over its bottom-right corner shows only while the
// pointer is over the card. The fields are the grid model's roles.
Item {
    id: card
    property string title: ""
    property string name: ""
    property bool hasTitle: false
    property string description: ""
    property int descriptionLines: 4
    property var tags: []
    property var avatar: null
    property bool hasUpdate: false
    readonly property bool hovered: hover.hovered
    signal tapped()
    signal consultRequested()
    signal updateRequested()

    objectName: "expertCard"
    height: 148

    readonly property color accent: "#3F59FF"

    // A light shadow under the card.
    Rectangle {
        x: 0; y: 2
        width: parent.width
        height: parent.height
        radius: 13
        color: Qt.rgba(0, 0, 0, 0.04)
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: 12
        color: "white"
        border.width: 1
        border.color: card.hovered ? Qt.rgba(0x3F / 255, 0x59 / 255, 1, 0.35) : "#E5E6EB"
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    MouseArea {
        objectName: "expertCardArea"
        anchors.fill: parent
        onClicked: card.tapped()
    }

    RowLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 12
        ExpertAvatar {
            Layout.alignment: Qt.AlignTop
            expert: card.avatar
            size: 44
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2
            RowLayout {
                id: titleRow
                Layout.fillWidth: true
                spacing: 6
                Text {
                    objectName: "expertCardTitle"
                    // As wide as its text, cut with an ellipsis when the row is too narrow; the pill follows it.
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: card.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 15
                    font.bold: true
                    color: "#1F2329"
                }
                ExpertUpdatePill {
                    id: pill
                    visible: card.hasUpdate
                    onTapped: card.updateRequested()
                }
                Item { Layout.fillWidth: true }
            }
            Text {
                objectName: "expertCardName"
                Layout.fillWidth: true
                visible: card.hasTitle
                text: card.name
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 12
                color: "#4E5969"
            }
            Text {
                objectName: "expertCardDescription"
                Layout.fillWidth: true
                Layout.topMargin: 2
                text: card.description
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: card.descriptionLines
                lineHeightMode: Text.FixedHeight
                lineHeight: 16
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 12
                color: "#86909C"
            }
        }
    }

    // The first four tags on one 22 px line; those that would wrap are cut off.
    Flow {
        objectName: "expertCardTags"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 14
        height: 22
        clip: true
        spacing: 6
        visible: card.tags.length > 0
        Repeater {
            model: card.tags
            Rectangle {
                objectName: "expertMiniTag"
                required property string modelData
                height: 22
                width: miniText.implicitWidth + 14
                radius: 4
                color: "#F2F3F5"
                Text {
                    id: miniText
                    anchors.centerIn: parent
                    text: modelData
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 11
                    color: "#4E5969"
                }
            }
        }
    }

    // "咨询": shown, and pressable, only while the pointer is over the card.
    Rectangle {
        id: consult
        objectName: "expertCardConsult"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        width: consultRow.implicitWidth + 20
        height: 28
        radius: 14
        color: consultArea.containsMouse ? "#3249E0" : card.accent
        opacity: card.hovered ? 1 : 0
        visible: opacity > 0
        enabled: card.hovered
        Behavior on opacity { NumberAnimation { duration: 120 } }
        Row {
            id: consultRow
            anchors.centerIn: parent
            spacing: 4
            ExpertSparkleIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 13
                color: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "咨询"
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 12
                font.bold: true
                color: "white"
            }
        }
        MouseArea {
            id: consultArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: card.consultRequested()
        }
    }
}
