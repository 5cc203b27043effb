import QtQuick
import QtQuick.Controls
import Dorvane

// The body of the sidebar's result view for a contract-review card: the reviewed contract files with buttons that
// open each one or show it in its folder, then the review's risk points, each with its risk, the analysis and the
// proposed revision drawn as a difference. Everything comes from the card's `detail`; the files are placed in
// the working folder of the conversation on screen.
Item {
    id: root
    objectName: "contractReviewDetailPanel"
    property QtObject services: null
    property var detail: null

    ContractReviewPanelController {
        id: controller
        services: root.services
        detail: root.detail
    }

    readonly property var files: controller.files
    readonly property var items: controller.items

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: "#EEF0F3"
    }

    component SquareButton: Rectangle {
        id: button
        property int icon: 0
        property string tip: ""
        signal activated()
        width: 28
        height: 28
        radius: 6
        color: buttonMouse.containsMouse ? "#F2F3F5" : "#FFFFFF"
        border.width: 1
        border.color: "#E5E6EB"
        VmIcon {
            anchors.centerIn: parent
            icon: button.icon
            size: 14
            color: "#4E5969"
        }
        MouseArea {
            id: buttonMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: button.activated()
        }
        ToolTip.text: button.tip
        ToolTip.visible: buttonMouse.containsMouse
        ToolTip.delay: 400
    }

    Column {
        id: top
        width: parent.width
        spacing: 0

        Column {
            id: filesSection
            objectName: "contractReviewFiles"
            visible: root.files.length > 0
            width: parent.width
            topPadding: 12
            spacing: 8

            Text {
                objectName: "contractReviewFilesHeading"
                x: 16
                text: "合同文件 (" + root.files.length + ")"
                color: "#1F2329"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Repeater {
                model: root.files
                delegate: Rectangle {
                    id: fileCard
                    objectName: "contractReviewFileCard"
                    required property var modelData
                    readonly property string path: modelData.path
                    readonly property bool exists: modelData.exists
                    x: 16
                    width: filesSection.width - 32
                    height: fileColumn.implicitHeight + 20
                    radius: 8
                    color: "#FFFFFF"
                    border.width: 1
                    border.color: "#E5E6EB"

                    Column {
                        id: fileColumn
                        x: 10
                        y: 10
                        width: parent.width - 20
                        spacing: 8

                        Row {
                            width: parent.width
                            spacing: 10
                            VmIcon {
                                icon: 59095
                                size: 20
                                color: "#3370FF"
                            }
                            Column {
                                width: parent.width - 20 - 10 - buttons.width - 10
                                spacing: 2
                                Text {
                                    objectName: "contractReviewFileName"
                                    width: parent.width
                                    text: fileCard.modelData.name
                                    color: "#1F2329"
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    wrapMode: Text.WrapAnywhere
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "contractReviewFilePath"
                                    width: parent.width
                                    text: fileCard.path
                                    color: "#86909C"
                                    font.pixelSize: 11
                                    font.family: "monospace"
                                    wrapMode: Text.WrapAnywhere
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                            Row {
                                id: buttons
                                spacing: 6
                                SquareButton {
                                    objectName: "contractReviewOpenFile"
                                    icon: 59106
                                    tip: "打开"
                                    onActivated: controller.openFile(fileCard.path)
                                }
                                SquareButton {
                                    objectName: "contractReviewOpenFolder"
                                    icon: 59062
                                    tip: "打开所在文件夹"
                                    onActivated: controller.openFolder(fileCard.path)
                                }
                            }
                        }
                        Row {
                            objectName: "contractReviewFileMissing"
                            visible: !fileCard.exists
                            spacing: 6
                            VmIcon {
                                icon: 59097
                                size: 14
                                color: "#FF7D00"
                            }
                            Text {
                                text: "文件未找到，可能尚未生成或已被移动"
                                color: "#FF7D00"
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }
            Item { width: 1; height: 4 }
            Divider {}
        }

        Item {
            id: header
            width: parent.width
            height: 44
            Text {
                id: headerText
                objectName: "contractReviewHeader"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "风险审查 (" + root.items.length + ")"
                color: "#1F2329"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "contractReviewNote"
                anchors.left: headerText.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.baseline: headerText.baseline
                text: "内容由AI生成，请仔细甄别"
                color: "#A9AEB8"
                font.pixelSize: 11
                elide: Text.ElideRight
            }
        }
        Divider {}
    }

    ResultCardDetailEmpty {
        objectName: "contractReviewEmpty"
        visible: root.items.length === 0
        anchors.top: top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        message: "暂无风险点"
    }

    ListView {
        id: riskList
        objectName: "contractReviewRiskList"
        visible: root.items.length > 0
        anchors.top: top.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        spacing: 12
        topMargin: 12
        bottomMargin: 16
        boundsBehavior: Flickable.StopAtBounds
        model: root.items
        delegate: Rectangle {
            id: riskCard
            objectName: "contractReviewRiskCard"
            required property var modelData
            x: 16
            width: riskList.width - 32
            height: riskColumn.implicitHeight + 24
            radius: 8
            color: "#FFFFFF"
            border.width: 1
            border.color: "#E5E6EB"

            Column {
                id: riskColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 10

                Item {
                    width: parent.width
                    height: Math.max(question.implicitHeight, typeLabel.height)
                    Text {
                        id: question
                        objectName: "contractReviewQuestion"
                        width: parent.width - (typeLabel.visible ? typeLabel.width + 8 : 0)
                        text: riskCard.modelData.question
                        color: "#1F2329"
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                    Rectangle {
                        id: typeLabel
                        objectName: "contractReviewTypeLabel"
                        visible: riskCard.modelData.typeLabel.length > 0
                        anchors.right: parent.right
                        anchors.top: parent.top
                        width: typeText.implicitWidth + 12
                        height: 20
                        radius: 4
                        color: riskCard.modelData.typeBackground || "transparent"
                        Text {
                            id: typeText
                            objectName: "contractReviewTypeText"
                            anchors.centerIn: parent
                            text: riskCard.modelData.typeLabel
                            color: riskCard.modelData.typeColor || "#1F2329"
                            font.pixelSize: 12
                        }
                    }
                }
                Column {
                    objectName: "contractReviewAnalysis"
                    visible: riskCard.modelData.analysis.length > 0
                    width: parent.width
                    spacing: 4
                    Text {
                        text: "风险提示："
                        color: "#86909C"
                        font.pixelSize: 12
                    }
                    Text {
                        width: parent.width
                        text: riskCard.modelData.analysis
                        color: "#222938"
                        font.pixelSize: 13
                        lineHeight: 1.3
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
                Column {
                    objectName: "contractReviewRevision"
                    visible: riskCard.modelData.hasRevision
                    width: parent.width
                    spacing: 4
                    Text {
                        text: "修改意见："
                        color: "#86909C"
                        font.pixelSize: 12
                    }
                    Text {
                        objectName: "contractReviewRevisionText"
                        width: parent.width
                        text: riskCard.modelData.revisionText
                        font.pixelSize: 13
                        lineHeight: 1.3
                        wrapMode: Text.Wrap
                        textFormat: Text.StyledText
                    }
                }
            }
        }
    }
}
