import QtQuick
import Dorvane

// The last row of an account list: a small progress indicator while a further page loads, else the text (such as
// "已加载全部 25 条"), else an 8-pixel gap.
Item {
    id: footer
    property bool loading: false
    property string text: ""

    height: loading ? 40 : (text !== "" ? 40 : 8)

    Spinner {
        objectName: "listFooterLoading"
        anchors.centerIn: parent
        width: 18
        height: 18
        visible: footer.loading
    }
    Text {
        objectName: "listFooterText"
        anchors.centerIn: parent
        visible: !footer.loading && footer.text !== ""
        text: footer.text
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 12
        color: "#86909C"
    }
}
