import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Dorvane

// The points detail dialog: the user's points flow under the tabs "全部", "消耗" and "获得", ten more records
// each time the list is scrolled near its end. Everything it shows comes from its PointsDetailController;
// the controller is closed when the dialog goes.
Popup {
    id: dialog
    objectName: "pointsDialog"
    required property PointsDetailController controller

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 560
    height: 520
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Item {}
    // The view goes once closed (its opener destroys it); its controller goes after it, so that no binding reads a
    // controller that has gone.
    Component.onDestruction: if (controller) controller.close()

    contentItem: DialogPanel {
        radius: 12

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            AccountListDialogHeader {
                Layout.fillWidth: true
                title: "积分详情"
                onCloseRequested: dialog.close()
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: "#F0F0F0"
            }
            Row {
                objectName: "pointsTabs"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.topMargin: 10
                spacing: 32

                Repeater {
                    model: dialog.controller.tabLabels
                    delegate: Item {
                        id: tab
                        objectName: "pointsTab" + index
                        required property int index
                        required property string modelData
                        readonly property bool selected: dialog.controller.tabIndex === index
                        width: tabLabel.implicitWidth
                        height: tabLabel.implicitHeight + 10 + 3

                        Text {
                            id: tabLabel
                            objectName: "pointsTabLabel"
                            text: tab.modelData
                            font.family: "Noto Sans CJK SC"
                            font.pixelSize: 14
                            font.weight: tab.selected ? Font.DemiBold : Font.Normal
                            color: tab.selected ? "#1677FF" : "#86909C"
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 3
                            radius: 1.5
                            color: tab.selected ? "#1677FF" : "transparent"
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: dialog.controller.selectTab(tab.index)
                        }
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: "#F0F0F0"
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                AccountListState {
                    anchors.fill: parent
                    body: dialog.controller.body
                    error: dialog.controller.error
                    emptyText: "暂无记录"
                    onRetry: dialog.controller.retry()
                }

                ListView {
                    id: list
                    objectName: "pointsList"
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    visible: dialog.controller.body === "listed"
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: dialog.controller.records
                    header: Item { width: 1; height: 4 }
                    delegate: PointsFlowRow {
                        objectName: "pointsRow"
                        required property var item
                        required property int index
                        width: ListView.view.width
                        record: item
                        first: index === 0
                    }
                    footer: AccountListFooter {
                        objectName: "pointsListFooter"
                        width: ListView.view.width
                        loading: dialog.controller.footerLoading
                        text: dialog.controller.footerText
                    }
                    onContentYChanged: dialog.controller.onScrolled(contentHeight - height - (contentY - originY))
                    ScrollBar.vertical: ScrollBar {}
                }
            }
        }
    }
}
