import QtQuick
import QtQuick.Layouts

// One order: its name in bold with the state badge at the right, and under it a grey panel with the price and
// the pay way, the order time and the order number. `order` is the map the controller made for it.
Rectangle {
    id: card
    property var order: ({})

    // A grey label followed by its dark value, as styled text (the value escaped).
    function keyValue(label, value) {
        return "<font color=\"#8C8C8C\">" + label + ": </font>" + escaped(value)
    }
    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    implicitHeight: content.implicitHeight + 32
    radius: 8
    color: "#FFFFFF"
    border.width: 1
    border.color: "#EDEEF0"

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Text {
                objectName: "orderName"
                Layout.fillWidth: true
                text: card.order.orderName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 15
                font.bold: true
                color: "#1F2329"
            }
            OrderStatusBadge {
                objectName: "orderStateBadge"
                label: card.order.stateLabel
                color: card.order.badgeColor
                textColor: card.order.badgeTextColor
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: rows.implicitHeight + 24
            radius: 6
            color: "#F7F8FA"

            GridLayout {
                id: rows
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                columns: 2
                columnSpacing: 16
                rowSpacing: 8

                Text {
                    objectName: "orderPrice"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    textFormat: Text.StyledText
                    text: "<font color=\"#8C8C8C\">价格: </font><b><font color=\""
                          + (card.order.priceRed ? "#E53935" : "#1F2329") + "\">¥ "
                          + card.escaped(card.order.price) + "</font></b>"
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 13
                    color: "#1F2329"
                }
                Text {
                    objectName: "orderPayWay"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    textFormat: Text.StyledText
                    text: card.keyValue("支付方式", card.order.payWay)
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 13
                    color: "#1F2329"
                }
                Text {
                    objectName: "orderTime"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    textFormat: Text.StyledText
                    text: card.keyValue("下单时间", card.order.createTime)
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 13
                    color: "#1F2329"
                }
                Text {
                    objectName: "orderNumber"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    textFormat: Text.StyledText
                    text: card.keyValue("订单编号", card.order.orderId)
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 13
                    color: "#1F2329"
                }
            }
        }
    }
}
