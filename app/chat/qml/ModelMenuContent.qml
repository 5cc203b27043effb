import QtQuick
import Dorvane

// The model popup: the list of models and, beside the pointed model that can think, the thinking flyout.
// models: [{id, label, selected}]; flyout: null or {label, on, levels: [{level, selected}]};
// placement: the map ChatPopupPlacement.modelMenu answers.
Item {
    id: root
    objectName: "modelMenu"
    property var models: []
    property int hoveredIndex: -1
    property var flyout: null
    property var placement: ({ width: 220, height: 48, listLeft: 0, flyoutX: 228, flyoutTop: 0, above: false })
    property real listWidth: 220
    property real listHeight: 48
    signal modelChosen(string modelId)
    signal hovered(int index)
    signal thinkingSwitched(bool on)
    signal levelChosen(string level)

    width: placement.width
    height: placement.height

    ChatPopupCard {
        objectName: "modelList"
        x: root.placement.listLeft
        y: root.placement.above ? root.height - root.listHeight : 0
        width: root.listWidth
        height: root.listHeight
        Text {
            objectName: "noModels"
            anchors.centerIn: parent
            visible: root.models.length === 0
            text: "暂无可用模型"
            font.family: "Noto Sans CJK SC"; font.pixelSize: 13; color: "#A6ABB3"
        }
        ListView {
            x: 8; y: 8
            width: parent.width - 16
            height: parent.height - 16
            spacing: 8
            clip: true
            model: root.models
            delegate: ChatPopupRow {
                objectName: "modelRow"
                required property var modelData
                required property int index
                width: ListView.view.width
                icon: 59102
                title: modelData.label
                selected: modelData.selected
                color: selected ? "#F0F2FF" : (index === root.hoveredIndex ? "#F5F6F7" : "transparent")
                onChosen: root.modelChosen(modelData.id)
                HoverHandler { onHoveredChanged: if (hovered) root.hovered(index) }
            }
        }
    }

    ChatPopupCard {
        objectName: "thinkingFlyout"
        visible: root.flyout !== null
        x: root.placement.flyoutX
        y: root.placement.flyoutTop
        width: 246
        height: flyoutColumn.implicitHeight + 16
        Column {
            id: flyoutColumn
            x: 12; y: 8
            width: parent.width - 24
            spacing: 6
            Text {
                text: root.flyout ? root.flyout.label : ""
                font.family: "Noto Sans CJK SC"; font.pixelSize: 13; font.bold: true; color: "#1F2329"
                height: 24; verticalAlignment: Text.AlignVCenter
            }
            Item {
                width: parent.width
                height: 32
                Text { text: "思考模式"; anchors.verticalCenter: parent.verticalCenter; font.family: "Noto Sans CJK SC"; font.pixelSize: 13; color: "#1F2329" }
                Rectangle {
                    objectName: "thinkingSwitch"
                    readonly property bool on: root.flyout ? root.flyout.on : false
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36; height: 20; radius: 10
                    color: on ? "#3F59FF" : "#D0D3D6"
                    Rectangle { width: 16; height: 16; radius: 8; y: 2; x: parent.on ? 18 : 2; color: "white" }
                    MouseArea { anchors.fill: parent; onClicked: root.thinkingSwitched(!parent.on) }
                }
            }
            Rectangle { visible: levels.count > 0; width: parent.width; height: 1; color: "#E8EAED" }
            Text {
                visible: levels.count > 0
                text: "思考强度"
                font.family: "Noto Sans CJK SC"; font.pixelSize: 12; color: "#8F959E"
            }
            Repeater {
                id: levels
                model: root.flyout && root.flyout.on ? root.flyout.levels : []
                delegate: ChatPopupRow {
                    objectName: "intensityRow"
                    required property var modelData
                    width: flyoutColumn.width
                    title: ChatConfigText.thinkingLabel(modelData.level)
                    selected: modelData.selected
                    onChosen: root.levelChosen(modelData.level)
                }
            }
        }
    }
}
