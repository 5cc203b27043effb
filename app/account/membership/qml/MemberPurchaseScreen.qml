import QtQuick
import Dorvane

// The member centre, a full page over the main window: the user, the plan, its expiry and the points, and the
// packages for sale. While the first load runs the page is one progress indicator. The page asks its controller
// to load when it is created; the controller's `closed` tells the opener to remove it.
Rectangle {
    id: page
    objectName: "memberPurchaseScreen"
    required property MemberPurchaseController controller
    color: "#F5F6FA"

    // Nothing under the page reacts while it shows.
    MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
    Keys.onEscapePressed: page.controller.close()
    Component.onCompleted: {
        forceActiveFocus()
        page.controller.start()
    }

    Spinner {
        objectName: "memberLoading"
        anchors.centerIn: parent
        width: 36
        height: 36
        visible: page.controller.loading
    }

    Flickable {
        anchors.fill: parent
        visible: !page.controller.loading
        contentHeight: body.height + 56
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body
            x: 40
            y: 28
            width: page.width - 80
            spacing: 24

            Item {
                width: parent.width
                height: 48
                MemberBackButton {
                    objectName: "memberBackButton"
                    anchors.verticalCenter: parent.verticalCenter
                    onActivated: page.controller.close()
                }
                Column {
                    x: 48
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 48 - actions.width - 24
                    spacing: 4
                    MemberText {
                        objectName: "memberUserName"
                        width: parent.width
                        text: page.controller.userNameLine
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                    MemberText {
                        objectName: "memberAccount"
                        width: parent.width
                        text: page.controller.accountLine
                        font.pixelSize: 13
                        color: "#86909C"
                    }
                }
                Row {
                    id: actions
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    MemberTopBarButton {
                        objectName: "memberPointsButton"
                        icon: 59094
                        label: "积分详情"
                        onActivated: page.controller.openPointsDialog()
                    }
                    MemberTopBarButton {
                        objectName: "memberOrdersButton"
                        icon: 59095
                        label: "订单管理"
                        onActivated: page.controller.openOrderDialog()
                    }
                }
            }

            Row {
                id: summary
                width: parent.width
                spacing: 16
                readonly property real cardWidth: (width - 2 * spacing) / 3
                MemberInfoCard {
                    objectName: "memberPlanCard"
                    width: summary.cardWidth
                    title: "当前订阅计划"
                    value: page.controller.planText
                    valueColor: page.controller.member ? "#3F5BF6" : "#1F2329"
                    valueWeight: Font.DemiBold
                }
                MemberInfoCard {
                    objectName: "memberExpireCard"
                    width: summary.cardWidth
                    title: "到期时间"
                    value: page.controller.expireText
                    valueWeight: value === "永久" ? Font.Bold : Font.Medium
                }
                MemberInfoCard {
                    objectName: "memberPointsCard"
                    width: summary.cardWidth
                    title: "剩余积分"
                    value: page.controller.availablePoints
                    showSparkle: true
                }
            }

            Rectangle {
                width: parent.width
                height: panel.height + 64
                radius: 16
                color: "#FFFFFF"

                Column {
                    id: panel
                    x: 32
                    y: 32
                    width: parent.width - 64
                    spacing: 8

                    MemberText {
                        objectName: "memberHeading"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: page.controller.heading
                        font.pixelSize: 24
                        font.weight: Font.Bold
                    }
                    MemberText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "强大算力支撑，保障您的 AI 定时任务稳定运行"
                        font.pixelSize: 14
                        color: "#86909C"
                    }
                    Item { width: 1; height: 20 }
                    Row {
                        id: cards
                        objectName: "memberPackageRow"
                        width: parent.width
                        spacing: 20
                        // Every card as tall as the tallest.
                        height: {
                            let tallest = 0
                            for (let i = 0; i < packages.count; ++i) {
                                const card = packages.itemAt(i)
                                if (card) tallest = Math.max(tallest, card.implicitHeight)
                            }
                            return tallest
                        }
                        Repeater {
                            id: packages
                            model: page.controller.packageCards
                            MemberPackageCard {
                                objectName: "memberPackageCard" + index
                                width: (cards.width - cards.spacing * (packages.count - 1)) / packages.count
                                height: cards.height
                                card: modelData
                                onTapped: page.controller.openPaymentDialog(index)
                            }
                        }
                    }
                    Item { width: 1; height: 16 }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        MemberText {
                            text: "请仔细阅读"
                            font.pixelSize: 13
                            color: "#86909C"
                        }
                        MemberText {
                            objectName: "memberAgreementLink"
                            text: "《Dorvane付费协议》"
                            font.pixelSize: 13
                            color: "#3F5BF6"
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: page.controller.openPaymentAgreement()
                            }
                        }
                    }
                }
            }
        }
    }

    Component { id: paymentComponent; PaymentDialog {} }
    Connections {
        target: page.controller
        function onPaymentDialogRequested(dialog) {
            const view = paymentComponent.createObject(page, { "controller": dialog })
            // The dialog held the keys; the page's Escape works again once it has closed.
            view.closed.connect(() => page.forceActiveFocus())
            view.open()
        }
    }
}
