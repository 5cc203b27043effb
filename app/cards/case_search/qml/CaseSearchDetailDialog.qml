import QtQuick
import Dorvane

// One court case over the whole window: its heading, sections and similar cases.
Item {
    id: dialog
    objectName: "caseSearchDetailDialog"

    property CardServices services: null
    property string caseId: ""
    property string caseName: ""

    ResultCardDetailDialogShell {
        anchors.fill: parent
        title: dialog.caseName !== "" ? dialog.caseName : "类案明细"
        icon: 59049
        onClosed: dialog.Window.window.closePage(dialog, 150)
    }
}
