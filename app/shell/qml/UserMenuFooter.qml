import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Dorvane

// The sidebar's footer: the user (avatar, name, member state, the subscribe badge for non-members) with the
// user menu above it, or the login button when the stored login is incomplete.
Item {
    id: footer
    objectName: "userMenuFooter"
    required property UserMenuController controller

    Rectangle {
        objectName: "loginButton"
        visible: !footer.controller.loggedIn
        anchors.centerIn: parent
        width: 176
        height: 40
        radius: 8
        color: loginMouse.containsMouse ? "#5A70FF" : "#3F59FF"
        ShellText {
            objectName: "loginButtonText"
            anchors.centerIn: parent
            text: "登录"
            color: "#FFFFFF"
            font.pixelSize: 14
            font.weight: Font.Medium
        }
        MouseArea {
            id: loginMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: footer.controller.login()
        }
    }

    Item {
        id: anchorRow
        objectName: "userMenuAnchor"
        visible: footer.controller.loggedIn
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12

        Rectangle {
            id: userPart
            objectName: "userMenuButton"
            anchors.left: parent.left
            anchors.right: subscribe.visible ? subscribe.left : parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            height: 48
            radius: 8
            color: userMouse.containsMouse || footer.controller.menuOpen ? "#F2F3F5" : "transparent"
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Rectangle {
                    objectName: "userAvatar"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    radius: 12
                    color: "#E8ECFF"
                    VmIcon { anchors.centerIn: parent; icon: 59065; size: 18; color: "#3F59FF" }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    ShellText {
                        objectName: "userName"
                        width: userPart.width - 44
                        text: footer.controller.userName
                        font.pixelSize: 14
                    }
                    ShellText {
                        objectName: "userMemberState"
                        text: footer.controller.member ? "会员用户" : "免费用户"
                        font.pixelSize: 12
                        color: "#86909C"
                    }
                }
            }
            MouseArea {
                id: userMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: footer.controller.toggleMenu()
            }
        }

        Rectangle {
            id: subscribe
            objectName: "subscribeBadge"
            visible: !footer.controller.member
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 72
            height: 24
            radius: 12
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "#FFE6B3" }
                GradientStop { position: 1.0; color: "#F7C46C" }
            }
            ShellText {
                anchors.centerIn: parent
                text: "开通会员"
                font.pixelSize: 12
                font.weight: Font.Medium
                color: "#7A4A00"
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: footer.controller.openMemberCenter()
            }
        }
    }

    Connections {
        target: footer.controller
        function onMenuOpenChanged() {
            if (footer.controller.menuOpen)
                menu.open()
            else
                menu.close()
        }
    }
    Component.onCompleted: if (controller.menuOpen) menu.open()

    Popup {
        id: menu
        objectName: "userMenu"
        parent: anchorRow
        x: 0
        y: -height - 16 + anchorRow.height / 2 - 24
        width: 257
        height: Math.min(520, implicitHeight)
        padding: 8
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: footer.controller.closeMenu()
        background: DialogPanel { radius: 12 }

        contentItem: Column {
            spacing: 2
            Item {
                objectName: "pointsRow"
                width: parent.width
                height: 40
                Row {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    VmIcon { anchors.verticalCenter: parent.verticalCenter; icon: 59094; size: 16; color: "#FF9A2E" }
                    ShellText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "积分余额："
                        font.pixelSize: 14
                    }
                    Item {
                        anchors.verticalCenter: parent.verticalCenter
                        width: points.implicitWidth
                        height: points.implicitHeight
                        ShellText {
                            id: points
                            objectName: "pointsValue"
                            text: footer.controller.userPoints
                            font.pixelSize: 14
                            font.weight: Font.Medium
                        }
                        Loader {
                            active: footer.controller.pointsBonus > 0
                            anchors.centerIn: parent
                            z: 2
                            sourceComponent: PointsBonusFloat {
                                objectName: "pointsBonus"
                                points: footer.controller.pointsBonus
                                onFinished: footer.controller.bonusShown()
                            }
                        }
                    }
                }
                ShellText {
                    objectName: "signedToday"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    visible: footer.controller.signedToday
                    text: "已签到"
                    font.pixelSize: 13
                    color: "#86909C"
                }
                Item {
                    objectName: "signInButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !footer.controller.signedToday
                    width: signLabel.implicitWidth + 8
                    height: 28
                    ShellText {
                        id: signLabel
                        objectName: "signInLabel"
                        anchors.centerIn: parent
                        visible: !footer.controller.signInRunning
                        text: "每日签到"
                        font.pixelSize: 13
                        color: "#3F59FF"
                    }
                    Spinner {
                        objectName: "signInSpinner"
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        color: "#3F59FF"
                        visible: footer.controller.signInRunning
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !footer.controller.signInRunning
                        cursorShape: Qt.PointingHandCursor
                        onClicked: footer.controller.requestSignIn()
                    }
                }
            }
            UserMenuItem {
                objectName: "menuMemberCenter"
                icon: 59098
                label: "会员中心"
                onActivated: footer.controller.openMemberCenter()
            }
            Rectangle { width: parent.width; height: 1; color: "#F2F3F5" }
            UserMenuItem {
                objectName: "menuContact"
                icon: 59096
                label: "联系我们"
                onActivated: footer.controller.openContact()
            }
            UserMenuItem {
                objectName: "menuAgreement"
                icon: 59095
                label: "用户协议"
                onActivated: footer.controller.requestUserAgreement()
            }
            UserMenuItem {
                objectName: "menuFeedback"
                icon: 59099
                label: "意见反馈"
                onActivated: footer.controller.openFeedback()
            }
            UserMenuItem {
                objectName: "menuCheckUpdate"
                icon: 59101
                label: "检查更新"
                trailingText: footer.controller.versionText
                onActivated: footer.controller.checkForUpdates()
            }
            Rectangle { width: parent.width; height: 1; color: "#F2F3F5" }
            UserMenuItem {
                objectName: "menuLogout"
                icon: 59100
                label: footer.controller.logoutRunning ? "退出中..." : "退出登录"
                onActivated: footer.controller.requestLogout()
            }
        }
    }
}
