import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The scheduled tasks page: the header with "新建定时任务" and refresh, then the spinner of a load, the sections
// "已安排", "执行中" and "已完成", or the empty state. Everything it shows comes from `controller`; every input
// goes to it.
Rectangle {
    id: screen
    objectName: "automationTasksScreen"
    property AutomationTasksController controller: null

    readonly property bool ready: controller !== null
    readonly property bool loading: ready && controller.loading
    readonly property var scheduledRows: ready ? controller.scheduledRows : []
    readonly property var runningRows: ready ? controller.runningRows : []
    readonly property var completedRows: ready ? controller.completedRows : []
    readonly property string scheduledError: ready ? controller.scheduledError : ""
    readonly property string completedError: ready ? controller.completedError : ""

    color: "#F7F8FA"

    component PageText: Text {
        color: "#1F2329"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        textFormat: Text.PlainText
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        anchors.topMargin: 24
        anchors.bottomMargin: 24
        spacing: 20
        visible: screen.ready

        RowLayout {
            objectName: "automationTasksHeader"
            Layout.fillWidth: true
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                PageText {
                    objectName: "automationTasksTitle"
                    text: "定时任务"
                    font.pixelSize: 22
                    font.bold: true
                }
                PageText {
                    objectName: "automationTasksNotice"
                    Layout.fillWidth: true
                    text: "请保持电脑开机并运行客户端，否则在关机、休眠或退出客户端时，定时任务将无法自动执行。"
                    font.pixelSize: 13
                    color: "#86909C"
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                objectName: "automationTasksCreate"
                Layout.alignment: Qt.AlignVCenter
                enabled: screen.ready && !screen.controller.busy
                opacity: enabled ? 1 : 0.45
                implicitWidth: createRow.implicitWidth + 28
                implicitHeight: 34
                radius: 6
                color: createMouse.containsMouse ? "#F2F3F5" : "#FFFFFF"
                border.width: 1
                border.color: "#DCDFE6"
                Row {
                    id: createRow
                    anchors.centerIn: parent
                    spacing: 6
                    VmIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        icon: 59107
                        size: 14
                        color: "#1F2329"
                    }
                    PageText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "新建定时任务"
                    }
                }
                MouseArea {
                    id: createMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: screen.controller.createTask()
                }
            }
            Rectangle {
                objectName: "automationTasksRefresh"
                Layout.alignment: Qt.AlignVCenter
                enabled: screen.ready && !screen.loading
                opacity: enabled ? 1 : 0.45
                implicitWidth: 34
                implicitHeight: 34
                radius: 6
                color: refreshMouse.containsMouse ? "#F2F3F5" : "#FFFFFF"
                border.width: 1
                border.color: "#DCDFE6"
                VmIcon {
                    anchors.centerIn: parent
                    icon: 59101
                    size: 16
                    color: "#4E5969"
                }
                MouseArea {
                    id: refreshMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: screen.controller.refresh()
                }
                ToolTip.visible: refreshMouse.containsMouse
                ToolTip.delay: 400
                ToolTip.text: "刷新"
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "automationTasksLoading"
                anchors.centerIn: parent
                width: 28
                height: 28
                visible: screen.loading
            }

            Flickable {
                id: sections
                objectName: "automationTasksSections"
                anchors.fill: parent
                visible: !screen.loading && screen.ready && !screen.controller.isEmpty
                contentHeight: sectionColumn.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { width: 6 }

                Column {
                    id: sectionColumn
                    width: sections.width
                    spacing: 24

                    Column {
                        objectName: "automationScheduledSection"
                        width: parent.width
                        spacing: 10
                        visible: screen.ready && screen.controller.showScheduledSection
                        AutomationSectionTitle {
                            objectName: "automationScheduledHeading"
                            text: "已安排"
                            error: screen.scheduledError
                            errorColor: screen.controller.sectionErrorColor
                        }
                        Repeater {
                            model: screen.scheduledRows
                            AutomationTaskCard {
                                required property var modelData
                                width: sectionColumn.width
                                row: modelData
                                onTapped: screen.controller.editTask(modelData.index)
                            }
                        }
                    }

                    Column {
                        objectName: "automationRunningSection"
                        width: parent.width
                        spacing: 10
                        visible: screen.ready && screen.controller.showRunningSection
                        AutomationSectionTitle { text: "执行中" }
                        Repeater {
                            model: screen.runningRows
                            AutomationRunningRow {
                                required property var modelData
                                width: sectionColumn.width
                                row: modelData
                                onTapped: screen.controller.openRunning(modelData.index)
                            }
                        }
                    }

                    Column {
                        objectName: "automationCompletedSection"
                        width: parent.width
                        spacing: 10
                        visible: screen.ready && screen.controller.showCompletedSection
                        AutomationSectionTitle {
                            objectName: "automationCompletedHeading"
                            text: "已完成"
                            error: screen.completedError
                            errorColor: screen.controller.sectionErrorColor
                        }
                        Repeater {
                            model: screen.completedRows
                            AutomationCompletedRow {
                                required property var modelData
                                width: sectionColumn.width
                                row: modelData
                                onTapped: screen.controller.openCompleted(modelData.index)
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "automationTasksEmpty"
                anchors.centerIn: parent
                spacing: 12
                visible: !screen.loading && screen.ready && screen.controller.isEmpty
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 64
                    height: 64
                    radius: 16
                    color: "#EEF1FF"
                    VmIcon {
                        anchors.centerIn: parent
                        icon: 59066
                        size: 30
                        color: "#3F59FF"
                    }
                }
                PageText {
                    objectName: "automationTasksEmptyTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "暂无定时任务"
                    font.pixelSize: 16
                    font.weight: Font.Medium
                }
                PageText {
                    objectName: "automationTasksEmptyHint"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "点击右上角按钮创建你的第一个任务"
                    font.pixelSize: 13
                    color: "#86909C"
                }
            }
        }
    }
}
