import QtQuick
import Dorvane
import QtQuick.Controls.Basic

// The detail view's body card: the plugin's skills (with their switches), settings, MCP servers (with their
// switches) and information rows, each section only when it has entries; "暂无更多插件信息。" when none has.
Rectangle {
    id: body
    required property PluginStoreController controller
    property var detail: ({})
    property alias scroller: scroller

    radius: 16
    color: "white"
    border.color: "#E5E8EF"
    border.width: 1

    // A slight shadow below the card.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: parent.radius
        color: "#0D000000"
    }

    Flickable {
        id: scroller
        objectName: "detailBodyScroller"
        anchors.fill: parent
        anchors.margins: 1
        contentHeight: content.height + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            x: 24
            y: 24
            width: scroller.width - 48

            PluginEmptyPanel {
                objectName: "detailEmptyPanel"
                width: parent.width
                visible: body.detail.isEmpty === true
                text: "暂无更多插件信息。"
            }

            PluginDetailSection {
                objectName: "skillsSection"
                width: parent.width
                visible: (body.detail.skills || []).length > 0
                title: "技能"
                count: (body.detail.skills || []).length
                Repeater {
                    model: body.detail.skills || []
                    PluginSkillRow {
                        objectName: "skillRow"
                        required property var modelData
                        width: content.width
                        skill: modelData
                        onOpened: body.controller.openSelectedSkill(modelData.key)
                        onToggled: body.controller.toggleSelectedSkill(modelData.key)
                    }
                }
            }

            PluginDetailSection {
                objectName: "settingsSection"
                width: parent.width
                visible: (body.detail.settings || []).length > 0
                title: "设置"
                Repeater {
                    model: body.detail.settings || []
                    PluginCapabilityRow {
                        objectName: "settingRow"
                        required property var modelData
                        width: content.width
                        title: modelData.name
                        subtitle: modelData.description
                        Button {
                            objectName: "settingAction"
                            visible: modelData.actionLabel !== ""
                            enabled: false
                            text: modelData.actionLabel
                            font.family: "Noto Sans CJK SC"
                            font.pixelSize: 12
                            background: Rectangle {
                                implicitHeight: 28
                                radius: 6
                                color: "white"
                                border.color: "#D0D5DD"
                            }
                        }
                    }
                }
            }

            PluginDetailSection {
                objectName: "mcpSection"
                width: parent.width
                visible: (body.detail.mcpServers || []).length > 0
                title: "MCP 服务器"
                count: (body.detail.mcpServers || []).length
                Repeater {
                    model: body.detail.mcpServers || []
                    PluginCapabilityRow {
                        objectName: "mcpRow"
                        required property var modelData
                        width: content.width
                        title: modelData.name
                        subtitle: modelData.description
                        PluginStatusSwitch {
                            objectName: "mcpSwitch"
                            visible: modelData.showSwitch
                            value: modelData.enabled
                            active: modelData.switchActive
                            onToggled: body.controller.toggleSelectedMcpServer(modelData.id)
                        }
                    }
                }
            }

            PluginDetailSection {
                objectName: "infoSection"
                width: parent.width
                visible: (body.detail.infoItems || []).length > 0
                title: "信息"
                Repeater {
                    model: body.detail.infoItems || []
                    Row {
                        objectName: "infoRow"
                        required property var modelData
                        width: content.width
                        PluginText {
                            objectName: "infoLabel"
                            width: 150
                            text: modelData.label
                            font.weight: Font.DemiBold
                        }
                        PluginText {
                            objectName: "infoValue"
                            width: parent.width - 150
                            text: modelData.value
                            wrapMode: Text.Wrap
                            maximumLineCount: 100
                            color: "#3D4452"
                        }
                    }
                }
            }
        }
    }
}
