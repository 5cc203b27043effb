import Dorvane

// The web host's intelligent documents page (/intelligent-document) in the shared in-app browser, with no extra page values; a request
// for a new window opens in the same page. The host gives the address, read anew each time the page is made.
EmbeddedWebScreen {
    objectName: "intelligentDocumentScreen"
    extraLocalStorageItems: ({})
    popupPolicy: EmbeddedWebPopupPolicy.SameWindow
}
