import QtQuick
import QtQuick.Controls
import Dorvane

// The document a written-records card points at: a file card, and buttons to open it with its default application
// or show it in its folder. A relative path follows the working folder of the conversation on screen.
Item {
    id: panel

    property CardServices services: null
    property var detail

    objectName: "writtenRecordsDetailPanel"

    WrittenRecordsDocument {
        id: document
        detail: panel.detail
        workspaceDir: panel.services && panel.services.workspace && panel.services.workspace.folder
                      ? panel.services.workspace.folder : ""
    }
    CardFileOpener {
        id: opener
        services: panel.services
    }
    // Whether the file is there is looked at whenever the panel is shown again.
    onVisibleChanged: if (visible) document.checkExists()
    Component.onCompleted: document.checkExists()

    ResultCardDetailEmpty {
        anchors.fill: parent
        visible: document.path.length === 0
        message: "暂无文书文件"
        icon: 59095
    }

    Flickable {
        id: scroller
        visible: document.path.length > 0
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 12

            // The file card: tapping it opens the file.
            Rectangle {
                id: fileCard
                objectName: "writtenRecordsFileCard"
                width: parent.width
                height: cardColumn.implicitHeight + 28
                radius: 10
                color: cardArea.containsMouse ? "#F7F8FA" : "white"
                border.color: "#E5E6EB"
                border.width: 1

                Column {
                    id: cardColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 10

                    Row {
                        width: parent.width
                        spacing: 10
                        Rectangle {
                            width: 36
                            height: 36
                            radius: 8
                            color: "#F0F4FF"
                            VmIcon { anchors.centerIn: parent; icon: 59095; size: 20; color: "#3F59FF" }
                        }
                        Column {
                            width: parent.width - 36 - 10 - 16 - 10 - 10
                            spacing: 4
                            Text {
                                objectName: "writtenRecordsFileName"
                                width: parent.width
                                text: document.fileName
                                color: "#1D2129"
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                wrapMode: Text.WrapAnywhere
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                            }
                            Text {
                                objectName: "writtenRecordsFilePath"
                                width: parent.width
                                text: document.path
                                color: "#86909C"
                                font.family: "DejaVu Sans Mono"
                                font.pixelSize: 11
                                wrapMode: Text.WrapAnywhere
                                maximumLineCount: 3
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                            }
                        }
                        VmIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            icon: 59113
                            size: 16
                            color: "#86909C"
                        }
                    }

                    Row {
                        spacing: 6
                        visible: document.exists
                        Text {
                            objectName: "writtenRecordsHint"
                            text: "点击文件可在本机用默认应用打开"
                            color: "#86909C"
                            font.pixelSize: 12
                        }
                    }
                    Row {
                        spacing: 6
                        visible: !document.exists
                        VmIcon { anchors.verticalCenter: parent.verticalCenter; icon: 59097; size: 14; color: "#FF7D00" }
                        Text {
                            objectName: "writtenRecordsMissing"
                            anchors.verticalCenter: parent.verticalCenter
                            text: "文件未找到，可能尚未生成或已被移动"
                            color: "#FF7D00"
                            font.pixelSize: 12
                        }
                    }
                }
                MouseArea {
                    id: cardArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: opener.openFile(document.path)
                }
            }

            // "在本机打开文书": filled.
            Rectangle {
                objectName: "writtenRecordsOpenButton"
                width: parent.width
                height: 38
                radius: 8
                color: openArea.pressed ? "#3249D9" : openArea.containsMouse ? "#5A70FF" : "#3F59FF"
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    VmIcon { anchors.verticalCenter: parent.verticalCenter; icon: 59079; size: 15; color: "white" }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "在本机打开文书"
                        color: "white"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                    }
                }
                MouseArea {
                    id: openArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: opener.openFile(document.path)
                }
            }

            // "打开所在文件夹": outlined.
            Rectangle {
                objectName: "writtenRecordsFolderButton"
                width: parent.width
                height: 38
                radius: 8
                color: folderArea.containsMouse ? "#F7F8FA" : "white"
                border.color: "#C9CDD4"
                border.width: 1
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    VmIcon { anchors.verticalCenter: parent.verticalCenter; icon: 59062; size: 15; color: "#4E5969" }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "打开所在文件夹"
                        color: "#1D2129"
                        font.pixelSize: 14
                    }
                }
                MouseArea {
                    id: folderArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: opener.revealFile(document.path)
                }
            }
        }
    }
}
