#!/usr/bin/python3
"""End to end: a membership bought through the payment dialog, on the desktop of lifecycle_e2e.py (virtual X
server, openbox, private buses, the stand-in backend), driven with xdotool as a user would and read from the
program's DORVANE_E2E_REPORT file, the stand-in's request log and its test API.

Steps, logged in as a free user on a fresh home (whose onboarding guide is closed first with "稍后再说"):
  1. the user menu's "会员中心" opens the member page, which shows the free plan and the packages;
  2. a package's "立即订阅" opens the payment dialog; "同意并支付" (when the dialog asks for it) creates one order;
  3. the order's QR code on screen (a screenshot decoded with zbarimg) holds the stand-in's text for that order,
     and while the dialog says "请扫码完成支付" the order's detail is asked about once a second;
  4. the stand-in sets the order paid: the notice "支付成功", the user information asked again, the page shows
     the membership, the dialog closes and the sidebar's user footer shows the member.
Screenshots (PNG) go to the screenshot folder.

Usage: payment_e2e.py <dorvane program> <stand-in program> <key file of the build> [<screenshot folder>]
DORVANE_E2E_KEEP=1 keeps the run's folder (logs, homes)."""
import datetime
import json
import os
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from chat_e2e import box, click, count, screenshot, text  # noqa: E402
from lifecycle_e2e import DESKTOP_TOOLS, Failure, Suite, summary, wait_for  # noqa: E402
import runner  # noqa: E402
from session_e2e import PHONE  # noqa: E402

API = "/lawyer"
SUBSCRIBE = "立即订阅"
AGREE_AND_PAY = "同意并支付"
WAITING = "请扫码完成支付"
PAID = "支付成功"
FREE_PLAN = "免费版"
# The order's detail is asked about once a second: the gaps between consecutive asks, in seconds, and how many
# asks are watched.
POLL_GAP = (0.7, 2.5)
POLL_MEAN = (0.8, 1.6)
POLLS_WATCHED = 5


# ---- the stand-in ---------------------------------------------------------------------------------------------------

def standin_call(suite, method, name, body=None):
    url = "http://127.0.0.1:%d/standin/%s" % (suite.standin_port, name)
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=runner.scaled(10)) as answer:
        return json.loads(answer.read().decode("utf-8"))


def requests_of(suite, path, since=0):
    """The stand-in's records of an API path (below the API root) after sequence number `since`, oldest first."""
    return standin_call(suite, "GET", "requests?path=%s%s&since=%d" % (API, path, since))["requests"]


def last_seq(suite):
    return standin_call(suite, "GET", "requests?path=/none")["lastSeq"]


def body_of(record):
    body = record.get("body")
    return body if isinstance(body, dict) else {}


# ---- the screen -----------------------------------------------------------------------------------------------------

def decode_qr(path):
    """The texts of the QR codes zbarimg finds in the picture, as bytes read back as UTF-8."""
    result = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", path],
                            capture_output=True, timeout=runner.scaled(60))
    # Status 4: no symbol found.
    if result.returncode not in (0, 4):
        raise Failure("zbarimg failed (%d): %s" % (result.returncode, result.stderr.decode(errors="replace")))
    return [line for line in result.stdout.decode("utf-8", errors="replace").splitlines() if line]


def shown_since(host, mark, line):
    return line in host.report_lines()[mark:]


def package_to_buy(host):
    """The index of the first package card whose button says "立即订阅", once the cards are shown."""
    labels = [text(host, "packageActionLabel" if i == 0 else "packageActionLabel.%d" % i)
              for i in range(count(host, "packageActionLabel"))]
    return next((i for i, label in enumerate(labels) if label == SUBSCRIBE), None)


def indexed(name, index):
    return name if index == 0 else "%s.%d" % (name, index)


# ---- the purchase ---------------------------------------------------------------------------------------------------

def open_member_page(suite, host, screens):
    wait_for("the user footer", lambda: box(host, "userMenuButton"), 60, lambda: host.report_lines()[-6:])
    if text(host, "userMemberState") != "免费用户" or not box(host, "subscribeBadge"):
        raise Failure("the footer does not show a free user: %r, badge %s"
                      % (text(host, "userMemberState"), box(host, "subscribeBadge")))
    click(host, "userMenuButton")
    wait_for("the user menu's member centre entry", lambda: box(host, "menuMemberCenter"), 30,
             lambda: host.report_lines()[-6:])
    click(host, "menuMemberCenter")
    wait_for("the member page with its packages",
             lambda: box(host, "memberPurchaseScreen") and not box(host, "memberLoading")
             and package_to_buy(host) is not None, 60, lambda: host.report_lines()[-8:])
    screenshot(host, screens, "1-member-page")
    if text(host, "memberPlanCardValue") != FREE_PLAN:
        raise Failure("the member page shows the plan %r before the purchase" % text(host, "memberPlanCardValue"))


def create_order(suite, host, screens):
    """From the package's button to the order's QR code; returns the package's name and the order's id."""
    index = package_to_buy(host)
    name = text(host, indexed("packageName", index))
    creates_before = len(requests_of(suite, "/payment/order/create"))
    click(host, indexed("packageAction", index))
    wait_for("the payment dialog", lambda: box(host, "paymentTitle"), 30, lambda: host.report_lines()[-6:])
    screenshot(host, screens, "2-payment-dialog")
    if box(host, "paymentCreateButton") and text(host, "paymentCreateLabel") == AGREE_AND_PAY:
        click(host, "paymentCreateButton")
    wait_for("the order's QR code and the waiting status",
             lambda: box(host, "paymentQrCode") and text(host, "paymentStatus") == WAITING, 60,
             lambda: (text(host, "paymentStatus"), host.report_lines()[-6:]))
    creates = requests_of(suite, "/payment/order/create")[creates_before:]
    if len(creates) != 1:
        raise Failure("%d order creations for one press" % len(creates))
    details = wait_for("the order's first detail query", lambda: requests_of(suite, "/payment/order/detail"), 30)
    order_id = body_of(details[0]).get("orderId")
    if not order_id:
        raise Failure("the detail query names no order: %s" % details[0])
    return name, order_id


def check_qr_on_screen(host, screens):
    """The screenshot's QR code; exactly one is on screen."""
    folder = screens or os.path.join(host.suite.work, "screens")
    # The code is drawn once the dialog's status shows; the next frames are the same, so the first screenshot
    # that decodes is the one.
    found = []

    def decoded():
        screenshot(host, folder, "3-order-qr")
        found[:] = decode_qr(os.path.join(folder, "3-order-qr.png"))
        return found
    wait_for("a QR code that decodes in the screenshot", decoded, 20, lambda: found)
    if len(found) != 1:
        raise Failure("%d QR codes decoded on screen: %s" % (len(found), found))
    return found[0]


def check_polling(suite, host, order_id):
    """While the dialog waits, the order's detail is asked about once a second and never for another order."""
    def asks():
        return [record for record in requests_of(suite, "/payment/order/detail")
                if body_of(record).get("orderId") == order_id]
    wait_for("%d detail queries of the order" % POLLS_WATCHED, lambda: len(asks()) >= POLLS_WATCHED,
             POLLS_WATCHED * POLL_GAP[1] + 10, lambda: len(asks()))
    if text(host, "paymentStatus") != WAITING:
        raise Failure("the status while the order waits is %r" % text(host, "paymentStatus"))
    others = [body_of(record).get("orderId") for record in requests_of(suite, "/payment/order/detail")
              if body_of(record).get("orderId") != order_id]
    if others:
        raise Failure("detail queries of other orders: %s" % others)
    times = [record["receivedAtMs"] / 1000.0 for record in asks()]
    gaps = [later - earlier for earlier, later in zip(times, times[1:])]
    mean = sum(gaps) / len(gaps)
    if not all(POLL_GAP[0] <= gap <= POLL_GAP[1] for gap in gaps) or not POLL_MEAN[0] <= mean <= POLL_MEAN[1]:
        raise Failure("the detail queries are not about a second apart: gaps %s" % ["%.2f" % g for g in gaps])


def pay_and_check(suite, host, screens, order_id, decoded):
    mark = len(host.report_lines())
    seq = last_seq(suite)
    points_before = int(text(host, "memberPointsCardValue") or "0")
    paid_at = datetime.datetime.now()
    order = standin_call(suite, "POST", "orders/state", {"orderId": order_id, "state": "PAY_SUCCESS"})["order"]
    # The code on screen is the stand-in's text for this very order, byte for byte.
    if decoded != order.get("qrCode"):
        raise Failure("the QR code on screen reads %r, the order's text is %r" % (decoded, order.get("qrCode")))

    wait_for("the notice " + PAID, lambda: shown_since(host, mark, "message " + PAID), 30,
             lambda: host.report_lines()[mark:][-6:])
    wait_for("the payment dialog closed", lambda: not box(host, "paymentTitle"), 30,
             lambda: host.report_lines()[-6:])
    wait_for("the membership on the member page", lambda: text(host, "memberPlanCardValue") not in (None, FREE_PLAN),
             30, lambda: text(host, "memberPlanCardValue"))
    screenshot(host, screens, "4-paid")
    if not requests_of(suite, "/digitalUser/getUserInfo", seq):
        raise Failure("the user information was not asked again after the payment")
    # The stand-in's member end is the package's days after the payment, as "yyyy-MM-dd HH:mm:ss".
    expire = text(host, "memberExpireCardValue") or ""
    days = {"月度会员": 30, "年度会员": 365}.get(order.get("orderName"))
    if days is not None:
        expected = {(paid_at + datetime.timedelta(days=days, seconds=s)).strftime("%Y-%m-%d") for s in (0, 60)}
        if expire[:10] not in expected:
            raise Failure("the member page's end date %r (expected %s)" % (expire, sorted(expected)))
    elif expire in ("", "-", "永久"):
        raise Failure("the member page shows no end date: %r" % expire)
    points_after = int(text(host, "memberPointsCardValue") or "0")
    if points_after <= points_before:
        raise Failure("the points did not grow with the package: %d, then %d" % (points_before, points_after))
    # The sidebar's footer reloaded the user's values: a member, no subscribe badge.
    wait_for("the footer showing a member", lambda: text(host, "userMemberState") == "会员用户"
             and not box(host, "subscribeBadge"), 30,
             lambda: (text(host, "userMemberState"), box(host, "subscribeBadge")))


def purchase(suite, screens):
    if suite.standin_port is None:
        return suite.standin_note
    host = suite.host("payment").start()
    suite.confirm_qr_login(host, PHONE, on_guide=lambda: screenshot(host, screens, "0-guide"))
    steps = [
        ("the member page from the user menu", lambda ctx: open_member_page(suite, host, screens)),
        ("a package's order created from the payment dialog",
         lambda ctx: ctx.update(zip(("package", "order"), create_order(suite, host, screens)))),
        ("the QR code on screen decodes", lambda ctx: ctx.update(decoded=check_qr_on_screen(host, screens))),
        ("the order polled about once a second while waiting", lambda ctx: check_polling(suite, host, ctx["order"])),
        ("paid: notice, user information again, membership shown, dialog closed, footer reloaded",
         lambda ctx: pay_and_check(suite, host, screens, ctx["order"], ctx["decoded"])),
    ]
    ctx = {}
    for name, step in steps:
        runner.step(name)
        started = time.monotonic()
        try:
            step(ctx)
        except Failure as failure:
            screenshot(host, screens, "failed")
            raise Failure("%s: %s" % (name, failure))
        print("payment e2e: %s: ok (%.1f s)" % (name, time.monotonic() - started))
    host.terminate_and_wait()
    return None


def main():
    args = runner.enter("payment e2e", DESKTOP_TOOLS + ("xwd", "zbarimg"), keyring=True, screen=(1920, 1080))
    program, standin, keys = args[:3]
    screens = args[3] if len(args) > 3 else ""
    suite = Suite(program, standin, keys, prefix="dorvane-payment-")
    try:
        suite.check("a membership bought through the payment dialog", lambda: purchase(suite, screens))
    finally:
        suite.close()
    return summary("payment e2e", suite.results)


if __name__ == "__main__":
    sys.exit(main())
