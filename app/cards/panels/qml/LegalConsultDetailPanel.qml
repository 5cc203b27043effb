import QtQuick
import QtQuick.Controls
import Dorvane

// A legal consultation's answer (a legal_consult card's detail) as formatted text, with a copy button below it.
Item {
    id: panel

    property CardServices services: null
    property var detail

    objectName: "legalConsultDetailPanel"

    LegalConsultCopy {
        id: copier
        services: panel.services
        detail: panel.detail
    }

    ResultCardDetailEmpty {
        anchors.fill: parent
        visible: copier.content.length === 0
        message: "暂无咨询内容"
    }

    Flickable {
        id: scroller
        objectName: "legalConsultScroll"
        visible: copier.content.length > 0
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: copyBar.top; bottomMargin: 8 }
        clip: true
        contentWidth: width
        contentHeight: answer.height + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ResultCardMarkdown {
            id: answer
            objectName: "legalConsultAnswer"
            x: 16
            y: 16
            width: scroller.width - 32
            services: panel.services
            text: copier.content
            textColor: "#344054"
            baseSize: 13
        }
    }

    // The copy bar, right-aligned under the answer.
    Item {
        id: copyBar
        visible: copier.content.length > 0
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: visible ? 44 : 0

        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 1
            color: "#F2F3F5"
        }

        Rectangle {
            id: copyButton
            objectName: "legalConsultCopyButton"
            readonly property bool enabledNow: !copier.copied
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            width: copyRow.implicitWidth + 20
            height: 28
            radius: 6
            color: copyArea.containsMouse && enabledNow ? "#F2F3F5" : "transparent"

            Row {
                id: copyRow
                anchors.centerIn: parent
                spacing: 4
                VmIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: copier.copied ? 59089 : 59088
                    size: 14
                    color: copier.copied ? "#3F59FF" : "#4E5969"
                }
                Text {
                    objectName: "legalConsultCopyLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: copier.copied ? "已复制" : "复制"
                    color: copier.copied ? "#3F59FF" : "#4E5969"
                    font.pixelSize: 13
                }
            }
            MouseArea {
                id: copyArea
                anchors.fill: parent
                hoverEnabled: true
                enabled: copyButton.enabledNow
                cursorShape: copyButton.enabledNow ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: copier.copy()
            }
        }
    }
}
