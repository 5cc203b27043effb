import QtQuick
import Dorvane

// The full text of one law over the whole window.
Item {
    id: dialog
    objectName: "legalProvisionContentDialog"

    property CardServices services: null
    property string factId: ""
    property string factName: ""
    property string factOrder: ""

    ResultCardDetailDialogShell {
        anchors.fill: parent
        title: dialog.factName.trim() !== "" ? dialog.factName.trim() : "法规全文"
        icon: 59058
        onClosed: dialog.Window.window.closePage(dialog, 0)
    }
}
