import QtQuick

// An expert's avatar: the expert's picture cut to a circle, or, without one (or while it fails to load), the
// first character of the name on a tinted disc. `expert`: {id, name, avatarUrl}; `backdrop`: the colour
// behind it.
//
//   ExpertAvatar { expert: modelData; size: 40 }
Item {
    id: avatar
    property var expert: null
    property real size: 40
    // The colour the avatar stands on (the corners of a picture are painted in it).
    property color backdrop: "white"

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
            visible: !picture.visible
            // The first code point, so a name starting with an emoji or a rare character is not cut in half.
            text: avatar.name.length > 0 ? String.fromCodePoint(avatar.name.codePointAt(0)) : "?"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: Math.round(avatar.size * 0.42)
            font.weight: Font.Medium
            color: "#3F59FF"
        }
    }
    Image {
        id: picture
        anchors.fill: parent
        visible: status === Image.Ready
        source: avatar.url
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        // Not kept in the shared picture cache once the avatar goes: popups rebuild their rows on every opening,
        // and a cached picture's texture outlives the scene graph at exit.
        cache: false
        sourceSize: Qt.size(Math.ceil(avatar.size * 2), Math.ceil(avatar.size * 2))
    }
    // The corners outside the circle painted in the colour behind the avatar: a round picture on the software
    // scene graph, which has no masks.
    Canvas {
        id: corners
        anchors.fill: parent
        visible: picture.visible
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = avatar.backdrop
            ctx.beginPath()
            ctx.rect(0, 0, width, height)
            ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI, true)
            ctx.closePath()
            ctx.fill()
        }
        Connections {
            target: avatar
            function onBackdropChanged() { corners.requestPaint() }
        }
    }
}
