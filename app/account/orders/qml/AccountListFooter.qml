import QtQuick
import Dorvane

// The last row of an account list: a small progress indicator while a further page loads, else the text (such as
// "已加载全部 25 条"), else an 8-pixel gap.
Item {
    id: footer
    property bool loading: false
    property string text: ""

    height: loading ? 40 : (text !== "" ? 40 : 8)

    // Made only while it turns: a hidden spinner's drawing could linger on the software renderer.
    Loader {
        anchors.centerIn: parent
        active: footer.loading
        sourceComponent: Spinner {
            objectName: "listFooterLoading"
            width: 18
            height: 18
        }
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
