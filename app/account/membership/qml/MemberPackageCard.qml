import QtQuick
import Dorvane

// A membership package for sale. `card` is the map the page's controller makes (name, price, periodSuffix,
// originalPrice, oncePoints, badge, benefits, isPro, isFreePlan, actionLabel, accent). A free-plan card is inert;
// any other card rises while hovered and runs `tapped` on a tap anywhere on it.
Item {
    id: root
    property var card: ({})
    property bool hovered: !root.card.isFreePlan && mouse.containsMouse
    signal tapped()

    readonly property color violet: "#7B61FF"
    implicitHeight: face.implicitHeight + 12

    Rectangle {
        id: shadow
        x: face.x + 2
        y: face.y + (root.hovered ? 10 : 4)
        width: face.width - 4
        height: face.height
        radius: face.radius
        color: Qt.rgba(0.2, 0.15, 0.5, root.hovered ? 0.14 : 0.05)
        Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
    }

    Rectangle {
        id: face
        objectName: "packageCardFace"
        y: 12 + (root.hovered ? -8 : 0)
        width: root.width
        height: root.height - 12
        implicitHeight: content.height + 24 + 20 + 40 + 20
        radius: 16
        color: "#FFFFFF"
        border.width: root.hovered ? 2 : 1
        border.color: root.hovered ? root.violet : "#E5E6EB"
        Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

        Column {
            id: content
            x: 20
            y: 24
            width: parent.width - 40
            spacing: 12

            MemberText {
                objectName: "packageName"
                width: parent.width
                text: root.card.name || ""
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: root.card.isPro ? root.violet : "#1F2329"
            }
            Row {
                spacing: 4
                MemberText {
                    anchors.baseline: price.baseline
                    text: "¥"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                MemberText {
                    id: price
                    objectName: "packagePrice"
                    text: root.card.price || "0"
                    font.pixelSize: 34
                    font.weight: Font.Bold
                }
                MemberText {
                    objectName: "packageSuffix"
                    anchors.baseline: price.baseline
                    text: root.card.periodSuffix || ""
                    font.pixelSize: 14
                    color: "#86909C"
                }
                MemberText {
                    objectName: "packageOriginalPrice"
                    anchors.baseline: price.baseline
                    leftPadding: 6
                    visible: (root.card.originalPrice || "") !== ""
                    text: "¥" + (root.card.originalPrice || "")
                    font.pixelSize: 13
                    font.strikeout: true
                    color: "#A9AEB8"
                }
            }
            Rectangle {
                objectName: "packagePoints"
                visible: (root.card.oncePoints || "") !== ""
                width: pointsRow.width + 20
                height: 26
                radius: 13
                color: "#F3F0FF"
                Row {
                    id: pointsRow
                    anchors.centerIn: parent
                    spacing: 4
                    PointsSparkleIcon { anchors.verticalCenter: parent.verticalCenter; size: 14 }
                    MemberText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: (root.card.oncePoints || "") + "积分"
                        font.pixelSize: 12
                        color: root.violet
                    }
                }
            }
            Column {
                width: parent.width
                spacing: 8
                Repeater {
                    model: root.card.benefits || []
                    Row {
                        width: parent.width
                        spacing: 8
                        VmIcon {
                            icon: 59089
                            size: 14
                            y: 2
                            color: root.card.accent || "#3F5BF6"
                        }
                        MemberText {
                            objectName: "packageBenefit"
                            width: parent.width - 22
                            text: modelData
                            font.pixelSize: 13
                            color: "#4E5969"
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            lineHeight: 1.2
                        }
                    }
                }
            }
        }
        Rectangle {
            id: action
            objectName: "packageAction"
            // At the foot of the card, so that the buttons of a row line up.
            x: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            width: parent.width - 40
            height: 40
            radius: 8
            color: root.card.isFreePlan ? "#F2F3F5" : (root.hovered ? root.violet : "#F3F0FF")
            Behavior on color { ColorAnimation { duration: 150 } }
            Rectangle {
                // The glow of a pro card's button while hovered.
                z: -1
                anchors.fill: parent
                anchors.margins: -4
                radius: parent.radius + 4
                color: root.violet
                opacity: root.card.isPro && root.hovered ? 0.18 : 0
                Behavior on opacity { NumberAnimation { duration: 150 } }
            }
            MemberText {
                objectName: "packageActionLabel"
                anchors.centerIn: parent
                text: root.card.actionLabel || ""
                font.pixelSize: 14
                font.weight: Font.Medium
                color: root.card.isFreePlan ? "#A9AEB8" : (root.hovered ? "#FFFFFF" : root.violet)
            }
        }
    }

    Rectangle {
        objectName: "packageBadge"
        visible: (root.card.badge || "") !== ""
        anchors.horizontalCenter: face.horizontalCenter
        y: face.y - height / 2
        width: badgeText.width + 24
        height: 24
        radius: 12
        color: "#FF7D00"
        MemberText {
            id: badgeText
            anchors.centerIn: parent
            text: root.card.badge || ""
            font.pixelSize: 12
            font.weight: Font.Medium
            color: "#FFFFFF"
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: !root.card.isFreePlan
        cursorShape: root.card.isFreePlan ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
