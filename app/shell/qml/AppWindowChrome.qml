import QtQuick
import Dorvane

// Every page of the root window's stack: the title bar above, the page filling the rest of the height.
Item {
    id: chrome
    objectName: "appWindowChrome"

    // The page: a component, made inside the chrome with `pageProperties`.
    property Component pageComponent: null
    property var pageProperties: ({})
    // The window's title bar; none (an empty strip) until the window has one.
    property TitleBarController titleBar: null

    Item {
        id: titleBarSlot
        objectName: "titleBarSlot"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 32

        Rectangle {
            anchors.fill: parent
            color: "#F2F3F5"
        }
        Loader {
            anchors.fill: parent
            active: chrome.titleBar !== null
            sourceComponent: AppWindowTitleBar {
                controller: chrome.titleBar
            }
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
