import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Dorvane

// The order management dialog: the user's payment orders, ten more each time the list is scrolled near its end.
// Everything it shows comes from its OrderListController; the controller is closed when the dialog goes.
Popup {
    id: dialog
    objectName: "orderDialog"
    required property OrderListController controller

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 560
    height: 560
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
                title: "订单管理"
                note: dialog.controller.totalText
                onCloseRequested: dialog.close()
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
                    emptyText: "暂无订单"
                    onRetry: dialog.controller.retry()
                }

                ListView {
                    id: list
                    objectName: "orderList"
                    anchors.fill: parent
                    anchors.leftMargin: 20
                    anchors.rightMargin: 20
                    visible: dialog.controller.body === "listed"
                    clip: true
                    spacing: 12
                    boundsBehavior: Flickable.StopAtBounds
                    model: dialog.controller.orders
                    header: Item { width: 1; height: 16 }
                    delegate: OrderCard {
                        objectName: "orderCard"
                        required property var item
                        width: ListView.view.width
                        order: item
                    }
                    footer: AccountListFooter {
                        objectName: "orderListFooter"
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
