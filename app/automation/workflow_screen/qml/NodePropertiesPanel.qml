import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The node properties panel beside the canvas: the first selected node's id and type, its title and its "value"
// parameter (each stored when the user presses Enter in its field), and "删除节点". Without a selected node, a hint.
Rectangle {
    id: panel
    objectName: "nodePropertiesPanel"
    property WorkflowScreenController controller: null
    readonly property bool hasNode: controller !== null && controller.hasPanelNode

    radius: 8
    color: "white"
    border.color: "#E5E6EB"
    border.width: 1
    clip: true

    component Caption: Text {
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 12
        color: "#86909C"
        Layout.fillWidth: true
    }
    component Value: Text {
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
        color: "#1F2329"
        wrapMode: Text.WrapAnywhere
        Layout.fillWidth: true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Text {
            objectName: "nodePropertiesTitle"
            text: "节点属性"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 15
            font.bold: true
            color: "#1F2329"
            Layout.leftMargin: 16
            Layout.topMargin: 14
            Layout.bottomMargin: 12
        }
        Rectangle {
            objectName: "nodePropertiesDivider"
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#E5E6EB"
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Text {
                objectName: "nodePropertiesHint"
                visible: !panel.hasNode
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "选择一个节点后，可在这里编辑参数。"
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 13
                color: "#86909C"
            }

            Flickable {
                id: body
                objectName: "nodePropertiesBody"
                visible: panel.hasNode
                anchors.fill: parent
                contentHeight: fields.implicitHeight + 32
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                ColumnLayout {
                    id: fields
                    x: 16
                    y: 16
                    width: body.width - 32
                    spacing: 6

                    Caption { text: "节点 ID" }
                    Value {
                        objectName: "nodePropertiesId"
                        text: panel.controller ? panel.controller.panelNodeId : ""
                    }
                    Caption { text: "节点类型"; Layout.topMargin: 8 }
                    Value {
                        objectName: "nodePropertiesType"
                        text: panel.controller ? panel.controller.panelNodeType : ""
                    }
                    Caption { text: "标题（回车保存）"; Layout.topMargin: 8 }
                    WorkflowPanelField {
                        objectName: "nodeTitleField"
                        Layout.fillWidth: true
                        placeholderText: "输入节点标题"
                        storedText: panel.controller ? panel.controller.panelTitle : ""
                        revision: panel.controller ? panel.controller.panelRevision : 0
                        onCommitted: (text) => panel.controller.commitTitle(text)
                    }
                    Caption { text: "参数 value（回车保存）"; Layout.topMargin: 8 }
                    WorkflowPanelField {
                        objectName: "nodeValueField"
                        Layout.fillWidth: true
                        placeholderText: "输入参数值"
                        storedText: panel.controller ? panel.controller.panelValue : ""
                        revision: panel.controller ? panel.controller.panelRevision : 0
                        onCommitted: (text) => panel.controller.commitValue(text)
                    }
                    Rectangle {
                        objectName: "deleteNodeButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 16
                        implicitHeight: 34
                        radius: 6
                        color: deleteArea.containsMouse ? "#FFF1F0" : "white"
                        border.width: 1
                        border.color: "#F53F3F"
                        RowLayout {
                            anchors.centerIn: parent
                            spacing: 6
                            VmIcon { icon: 59064; size: 14; color: "#F53F3F" }
                            Text {
                                text: "删除节点"
                                font.family: "Noto Sans CJK SC"
                                font.pixelSize: 13
                                color: "#F53F3F"
                            }
                        }
                        MouseArea {
                            id: deleteArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: panel.controller.deleteNode()
                        }
                    }
                }
            }
        }
    }
}
