import QtQuick
import QtQuick.Shapes
import Dorvane

// The collapsible box of facet chips above a paged result list. `categories`: [{name, options: [{label, count,
// key}]}] in the backend's order; `selectedKeys`: the picked keys ("category__label"). A tap on a chip emits
// toggled(key); the panel decides what it means. Draws nothing without categories. The expanded flag is the
// section's own and survives new categories and selections.
Rectangle {
    id: section
    objectName: "resultCardFilterSection"
    property var categories: []
    property var selectedKeys: []
    property bool expanded: false
    signal toggled(string key)

    readonly property var shownCategories: ResultCardFilterRules.visibleCategories(categories || [])
    readonly property int badgeCount: ResultCardFilterRules.badgeCount(selectedKeys || [])
    readonly property bool hasCategories: (categories || []).length > 0

    visible: hasCategories
    implicitHeight: hasCategories ? column.implicitHeight : 0
    height: implicitHeight
    radius: 8
    color: "#FAFBFC"
    border.width: hasCategories ? 1 : 0
    border.color: "#EDEFF3"
    clip: true

    function isSelected(key) {
        const keys = section.selectedKeys || []
        for (let i = 0; i < keys.length; ++i) {
            if (keys[i] === key)
                return true
        }
        return false
    }

    Column {
        id: column
        width: parent.width
        visible: section.hasCategories

        Item {
            id: header
            objectName: "resultCardFilterHeader"
            width: parent.width
            height: 36

            Shape {
                id: funnel
                objectName: "resultCardFilterGlyph"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                antialiasing: true
                ShapePath {
                    strokeColor: "#4E5969"
                    strokeWidth: 1.4
                    fillColor: "transparent"
                    joinStyle: ShapePath.RoundJoin
                    startX: 1.5; startY: 2
                    PathLine { x: 12.5; y: 2 }
                    PathLine { x: 8.2; y: 7.5 }
                    PathLine { x: 8.2; y: 12.5 }
                    PathLine { x: 5.8; y: 11 }
                    PathLine { x: 5.8; y: 7.5 }
                    PathLine { x: 1.5; y: 2 }
                }
            }
            Text {
                id: caption
                objectName: "resultCardFilterCaption"
                anchors.left: funnel.right
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: "筛选"
                color: "#1F2329"
                font.pixelSize: 13
                font.weight: Font.Medium
            }
            Rectangle {
                id: badge
                objectName: "resultCardFilterBadge"
                visible: section.badgeCount > 0
                anchors.left: caption.right
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                height: 16
                width: Math.max(16, badgeText.implicitWidth + 8)
                radius: 8
                color: "#3370FF"
                Text {
                    id: badgeText
                    objectName: "resultCardFilterBadgeText"
                    anchors.centerIn: parent
                    text: String(section.badgeCount)
                    color: "white"
                    font.pixelSize: 10
                    font.weight: Font.Medium
                }
            }
            VmIcon {
                objectName: "resultCardFilterArrow"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                icon: 59112
                size: 14
                color: "#86909C"
                rotation: section.expanded ? 180 : 0
            }
            MouseArea {
                objectName: "resultCardFilterToggle"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: section.expanded = !section.expanded
            }
        }

        Flickable {
            id: area
            objectName: "resultCardFilterArea"
            visible: section.expanded
            width: parent.width
            height: visible ? Math.min(200, options.implicitHeight) : 0
            contentWidth: width
            contentHeight: options.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: options
                x: 12
                width: area.width - 24
                spacing: 10
                bottomPadding: section.shownCategories.length > 0 ? 12 : 0

                Repeater {
                    model: section.shownCategories
                    delegate: Column {
                        id: category
                        required property var modelData
                        width: options.width
                        spacing: 6

                        Text {
                            objectName: "resultCardFilterCategory"
                            text: category.modelData.name
                            color: "#86909C"
                            font.pixelSize: 12
                            width: parent.width
                            elide: Text.ElideRight
                        }
                        Flow {
                            width: parent.width
                            spacing: 6
                            Repeater {
                                model: category.modelData.options
                                delegate: Rectangle {
                                    id: chip
                                    objectName: "resultCardFilterChip"
                                    required property var modelData
                                    readonly property string key: modelData.key
                                    readonly property bool selected: section.isSelected(key)
                                    readonly property string label: modelData.label
                                    readonly property string countText: ResultCardFilterRules.countText(modelData.count)
                                    width: Math.min(chipLabel.implicitWidth + countLabel.implicitWidth + 20, options.width)
                                    height: 26
                                    radius: 13
                                    color: selected ? "#EEF3FF" : "#FFFFFF"
                                    border.width: 1
                                    border.color: selected ? "#3370FF" : "#E5E6EB"

                                    Row {
                                        anchors.centerIn: parent
                                        Text {
                                            id: chipLabel
                                            objectName: "resultCardFilterChipLabel"
                                            text: chip.label
                                            color: chip.selected ? "#3370FF" : "#4E5969"
                                            font.pixelSize: 12
                                            font.weight: chip.selected ? Font.Medium : Font.Normal
                                            elide: Text.ElideRight
                                            width: Math.max(0, Math.min(implicitWidth, chip.width - 20 - countLabel.implicitWidth))
                                        }
                                        Text {
                                            id: countLabel
                                            objectName: "resultCardFilterChipCount"
                                            visible: text.length > 0
                                            text: chip.countText
                                            color: chip.selected ? "#8EACFF" : "#A9AEB8"
                                            font.pixelSize: 12
                                        }
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: section.toggled(chip.key)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
