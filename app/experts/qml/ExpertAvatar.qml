import QtQuick

// An expert's avatar: the expert's picture cut to a circle, or, without one (or while it fails to load), the
// first character of the name on a tinted disc. `expert`: {id, name, avatarUrl}.
//
//   ExpertAvatar { expert: modelData; size: 40 }
Item {
    id: avatar
    property var expert: null
    property real size: 40

    readonly property string name: expert && expert.name ? String(expert.name).trim() : ""
    readonly property string url: expert && expert.avatarUrl ? String(expert.avatarUrl).trim() : ""

    width: size
    height: size

    Rectangle {
        id: disc
        anchors.fill: parent
        radius: width / 2
        color: "#E8EDFF"
        Text {
            objectName: "avatarInitial"
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready
            // The first code point, so a name starting with an emoji or a rare character is not cut in half.
            text: avatar.name.length > 0 ? String.fromCodePoint(avatar.name.codePointAt(0)) : "?"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: Math.round(avatar.size * 0.42)
            font.weight: Font.Medium
            color: "#3F59FF"
        }
    }
    // The picture is loaded once by the Image (which tells whether it failed) and drawn cut to the circle.
    Image {
        id: picture
        visible: false
        source: avatar.url
        asynchronous: true
        sourceSize: Qt.size(Math.ceil(avatar.size * 2), Math.ceil(avatar.size * 2))
        onStatusChanged: if (status === Image.Ready) round.requestPaint()
    }
    Canvas {
        id: round
        anchors.fill: parent
        visible: picture.status === Image.Ready
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (picture.status !== Image.Ready)
                return
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI)
            ctx.closePath()
            ctx.clip()
            // Cover the circle: the shorter side fills it, the longer one is cut.
            const w = picture.implicitWidth, h = picture.implicitHeight
            const scale = Math.max(width / Math.max(1, w), height / Math.max(1, h))
            ctx.drawImage(picture, (width - w * scale) / 2, (height - h * scale) / 2, w * scale, h * scale)
        }
    }
}
