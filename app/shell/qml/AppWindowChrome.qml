import QtQuick

// Every page of the root window's stack: the title bar above, the page filling the rest of the height.
Item {
    id: chrome
    objectName: "appWindowChrome"

    // The page: a component, made inside the chrome with `pageProperties`.
    property Component pageComponent: null
    property var pageProperties: ({})

    Item {
        id: titleBarSlot
        objectName: "titleBarSlot"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 32

        Rectangle {
            anchors.fill: parent
            color: "#F5F6F8"
        }
    }

    Item {
        id: body
        objectName: "chromeBody"
        anchors.top: titleBarSlot.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    Component.onCompleted: {
        if (!chrome.pageComponent)
            return
        const page = chrome.pageComponent.createObject(body, chrome.pageProperties)
        if (page)
            page.anchors.fill = body
    }
}
