#!/usr/bin/python3
"""End to end: a conversation on the chat screen, on the desktop of lifecycle_e2e.py (virtual X server, openbox,
private buses, the stand-in backend), the stand-in relaying the model calls to the engine's scripted
chat-completions server (fake_model_server), driven with xdotool as a user would and read from the program's
DORVANE_E2E_REPORT file (the chat screen's parts, their texts), the model requests the fake server recorded and
the files on disk. A screenshot of each step (PNG) and the model requests (model-requests.json) are saved in the
screenshot folder.

Steps, in one conversation:
  1. a file attached through the composer's attach menu and the file dialog, then sent with a message: the
     model request holds the file, the streamed reply shows as one entry with the whole text;
  2. a reply stopped mid-stream: the reply shows as cancelled, the model is not asked again;
  3. a Write outside the working folder approved on the card: the file is there, the tool result is no error;
  4. the same denied: no file, the tool result says so;
  5. a question answered in the overlay: the answer is the tool result in the next model request.

Usage: chat_e2e.py <dorvane program> <stand-in program> <key file of the build> <fake model server program>
                   [<screenshot folder>]
DORVANE_E2E_KEEP=1 keeps the run's folder (logs, homes)."""
import json
import os
import re
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from lifecycle_e2e import (DESKTOP_TOOLS, Failure, Suite, box, click, click_at, last_fact, run, summary,  # noqa: E402
                           wait_for)
import runner  # noqa: E402
from session_e2e import PHONE  # noqa: E402

MODEL = "fake-chat"
CANCELLED = "用户已取消"


class FakeModel:
    """The scripted model server; each answer is queued just before the action that asks for it."""

    def __init__(self, program, work):
        self.log = open(os.path.join(work, "fake-model.log"), "w")
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.log, text=True, encoding="utf-8")
        self.base_url = self.process.stdout.readline().strip()
        if not self.base_url.startswith("http://"):
            raise Failure("the fake model server printed %r" % self.base_url)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if answer.startswith("error"):
            raise Failure("fake model server: %s (for %s)" % (answer, line))
        return answer

    def text(self, *pieces):
        self.command("text " + json.dumps(list(pieces), ensure_ascii=False))

    def tool(self, call_id, name, arguments):
        self.command("tool %s %s %s" % (call_id, name, json.dumps(arguments, ensure_ascii=False)))

    def requests(self):
        return json.loads(self.command("requests"))

    def pending(self):
        return int(self.command("pending"))

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=runner.scaled(30))
        self.log.close()


# ---- what the program reports -----------------------------------------------------------------------------------

def text(host, key):
    """The part's text: the last whole `text` line and the `text+` lines that grew it since; None once gone."""
    whole, grown = "text %s" % key, "text+ %s" % key
    pieces = []
    for line in reversed(host.report_lines()):
        if line == "gone " + key:
            return None
        for prefix in (whole, grown):
            if line == prefix or line.startswith(prefix + " "):
                pieces.append(line[len(prefix) + 1:])
                break
        else:
            continue
        if prefix == whole:
            return "".join(reversed(pieces)).replace("\\n", "\n")
    return None


def count(host, name):
    value = last_fact(host, "count", name)
    return int(value) if value else 0


def texts(host, name):
    """The texts of every shown part of that name, in order."""
    return [text(host, name if i == 0 else "%s.%d" % (name, i)) for i in range(count(host, name))]


def type_text(host, value):
    host.activate()
    run("xdotool", "type", "--delay", "15", value)


# ---- screenshots --------------------------------------------------------------------------------------------------

def write_png(path, width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def screenshot(host, folder, name):
    """The program's window as a PNG, from xwd's dump of the root window (true colour, 24 or 32 bits a pixel)."""
    if not folder:
        return
    # xwd fails now and then while a window comes or goes under it (an X error on the image request): it is
    # asked again a few times before the step fails.
    for _ in range(5):
        taken = subprocess.run(["xwd", "-root", "-silent"], capture_output=True)
        if taken.returncode == 0 and len(taken.stdout) >= 100:
            break
        subprocess.run(["sleep", "0.2"])
    else:
        raise Failure("xwd failed: %s" % taken.stderr.decode(errors="replace").strip())
    dump = taken.stdout
    fields = struct.unpack(">25I", dump[:100])
    header_size, depth, width, height, byte_order = fields[0], fields[3], fields[4], fields[5], fields[7]
    bits_per_pixel, bytes_per_line, colours = fields[11], fields[12], fields[19]
    if bits_per_pixel not in (24, 32) or depth != 24:
        raise Failure("xwd gave %d bits a pixel at depth %d" % (bits_per_pixel, depth))
    pixels = dump[header_size + colours * 12:]
    x, y, w, h = (0, 0, width, height)
    try:
        out = run("xdotool", "getwindowgeometry", "--shell", host.window)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        x, y = max(0, int(values["X"])), max(0, int(values["Y"]))
        w, h = min(int(values["WIDTH"]), width - x), min(int(values["HEIGHT"]), height - y)
    except Failure:
        pass
    # Blue, green, red in memory for the usual least-significant-byte-first dump.
    step = bits_per_pixel // 8
    r, g, b = (2, 1, 0) if byte_order == 0 else (step - 3, step - 2, step - 1)
    rows = []
    for line in range(y, y + h):
        start = line * bytes_per_line + x * step
        source = pixels[start:start + w * step]
        row = bytearray(w * 3)
        row[0::3], row[1::3], row[2::3] = source[r::step], source[g::step], source[b::step]
        rows.append(bytes(row))
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, name + ".png"), w, h, rows)


# ---- the conversation ---------------------------------------------------------------------------------------------

def idle(host):
    return box(host, "sendButton") and not box(host, "stopButton")


def check_read(host):
    """The conversation on screen is never marked unread in the sidebar's history."""
    def settled():
        value = last_fact(host, "status", "sessionRowTrailing")
        return value if value not in (None, "streaming") else None
    badge = wait_for("the history row's badge after the run", settled, 20,
                     lambda: last_fact(host, "status", "sessionRowTrailing"))
    if badge == "unread":
        raise Failure("the conversation on screen is marked unread in the history")


def last_user_message(request):
    messages = [m for m in request["body"].get("messages", []) if m.get("role") == "user"]
    return messages[-1] if messages else {}


def tool_result(request, call_id):
    for message in request["body"].get("messages", []):
        if message.get("role") == "tool" and message.get("tool_call_id") == call_id:
            content = message.get("content")
            return content if isinstance(content, str) else json.dumps(content, ensure_ascii=False)
    return None


def send(host, message):
    click(host, "composerField")
    type_text(host, message)
    wait_for("the message in the composer", lambda: message in (text(host, "composerField") or ""), 20,
             lambda: text(host, "composerField"))
    click(host, "sendButton")


def attach_file(host, path):
    """Through the attach menu's first entry and Qt's file dialog, a path typed into its name field."""
    click(host, "attachButton")
    known = set(run("xdotool", "search", "--onlyvisible", "--pid", str(host.process.pid), check=False).split())

    def dialog():
        # The menu takes the keys once it is open; the dialog comes up as a window of its own.
        run("xdotool", "key", "Down", "Return")
        for _ in range(40):
            shown = set(run("xdotool", "search", "--onlyvisible", "--pid", str(host.process.pid),
                            check=False).split()) - known - {host.window}
            if shown:
                return sorted(shown)[0]
            subprocess.run(["sleep", "0.05"])
        return None
    window = wait_for("the file dialog", dialog, 30)

    def chip():
        return os.path.basename(path) in (text(host, "attachmentName") or "")

    def dialog_shown():
        return window in run("xdotool", "search", "--onlyvisible", "--pid", str(host.process.pid),
                             check=False).split()
    # On a loaded machine the dialog may take keys before its name field has the focus, or its completer may eat
    # the Return: while the dialog stays open without a chip, the path is typed again.
    for _ in range(3):
        run("xdotool", "windowactivate", "--sync", window, check=False)
        run("xdotool", "key", "ctrl+a")
        run("xdotool", "type", "--delay", "15", path)
        run("xdotool", "key", "Return")
        try:
            wait_for("the dialog closed or the chip", lambda: chip() or not dialog_shown(), 10)
        except Failure:
            continue
        break
    wait_for("the attachment chip", chip, 30, lambda: host.report_lines()[-6:])


def step_send_with_attachment(ctx):
    host, model, work = ctx["host"], ctx["model"], ctx["work"]
    contract = os.path.join(work, "files", "contract.txt")
    os.makedirs(os.path.dirname(contract), exist_ok=True)
    with open(contract, "w", encoding="utf-8") as out:
        out.write("甲方应于收货后三十日内付款。\n")
    attach_file(host, contract)
    screenshot(host, ctx["screens"], "1-attached")
    model.text("合同", "约定", "付款期限为", "三十日。")
    send(host, "Summarize the contract")
    reply = "合同约定付款期限为三十日。"
    wait_for("the whole reply shown", lambda: reply in texts(host, "replyMarkdown") and idle(host), 60,
             lambda: (texts(host, "replyMarkdown"), host.report_lines()[-4:]))
    screenshot(host, ctx["screens"], "1-reply")
    check_read(host)
    if count(host, "assistantReply") != 1 or texts(host, "replyMarkdown") != [reply]:
        raise Failure("the streamed reply is not one entry: %d replies, texts %s"
                      % (count(host, "assistantReply"), texts(host, "replyMarkdown")))
    requests = model.requests()
    if len(requests) != 1:
        raise Failure("%d model requests for one message" % len(requests))
    content = last_user_message(requests[0]).get("content")
    said = content if isinstance(content, str) else "\n".join(block.get("text", "") for block in content or [])
    # The attachment goes as a reference to the file, by its path.
    if "Summarize the contract" not in said or '"%s"' % contract not in said:
        raise Failure("the model request lacks the message or the attachment: %s" % said[:2000])
    if requests[0]["body"].get("model") != MODEL:
        raise Failure("the model request names model %r" % requests[0]["body"].get("model"))
    folder = re.search(r"Workspace Folder: (.+)", said)
    if not folder:
        raise Failure("the model request names no working folder")
    ctx["folder"] = folder.group(1).strip()


def step_stop_mid_stream(ctx):
    host, model = ctx["host"], ctx["model"]
    before = len(model.requests())
    model.command("hold 正在起草备忘录的第一段")
    send(host, "Draft a long memo")
    wait_for("the first piece streamed and the stop button",
             lambda: box(host, "stopButton") and any("正在起草备忘录的第一段" in (t or "") for t in
                                                     texts(host, "replyMarkdown") + texts(host, "streamingText")),
             60, lambda: host.report_lines()[-6:])
    screenshot(host, ctx["screens"], "2-streaming")
    click(host, "stopButton")
    wait_for("the reply shown as cancelled and the composer idle",
             lambda: any(CANCELLED in (t or "") for t in texts(host, "replyCancelled")) and idle(host), 60,
             lambda: host.report_lines()[-6:])
    model.command("release")
    screenshot(host, ctx["screens"], "2-stopped")
    if len(model.requests()) != before + 1:
        raise Failure("%d model requests for the stopped message" % (len(model.requests()) - before))


def step_approval(ctx, decision):
    host, model, work = ctx["host"], ctx["model"], ctx["work"]
    approve = decision == "approve"
    target = os.path.join(work, "outside", "approved.txt" if approve else "denied.txt")
    if ctx["folder"] and os.path.commonpath([ctx["folder"], target]) == ctx["folder"]:
        raise Failure("%s is inside the working folder %s" % (target, ctx["folder"]))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    call_id = "call_write_" + decision
    before = len(model.requests())
    model.tool(call_id, "Write", {"file_path": target, "content": "由助手写入\n"})
    closing = "已写入文件。" if approve else "好的，未写入。"
    model.text(closing)
    send(host, "Write the %s file" % ("approved" if approve else "denied"))
    wait_for("the approval card", lambda: box(host, "allowButton") and box(host, "denyButton"), 60,
             lambda: host.report_lines()[-6:])
    screenshot(host, ctx["screens"], "%d-approval-card" % (3 if approve else 4))
    if os.path.exists(target):
        raise Failure("%s was written before the decision" % target)
    click(host, "allowButton" if approve else "denyButton")
    wait_for("the closing reply", lambda: closing in texts(host, "replyMarkdown") and idle(host), 60,
             lambda: (texts(host, "replyMarkdown"), host.report_lines()[-4:]))
    screenshot(host, ctx["screens"], "%d-%s" % (3 if approve else 4, "approved" if approve else "denied"))
    check_read(host)
    requests = model.requests()
    if len(requests) != before + 2:
        raise Failure("%d model requests for the write (2 expected)" % (len(requests) - before))
    result = tool_result(requests[-1], call_id) or ""
    if approve:
        with open(target, encoding="utf-8") as written:
            if written.read() != "由助手写入\n":
                raise Failure("%s holds something else" % target)
        if "denied" in result.lower() or "error" in result.lower():
            raise Failure("the approved write's result: %s" % result)
    else:
        if os.path.exists(target):
            raise Failure("%s was written although denied" % target)
        if "denied" not in result.lower():
            raise Failure("the denied write's result does not say so: %r" % result)


def step_question(ctx):
    host, model = ctx["host"], ctx["model"]
    before = len(model.requests())
    questions = {"questions": [{"question": "付款期限按多少天计算？", "header": "期限",
                                "options": [{"label": "十四天", "description": "较短"},
                                            {"label": "三十天", "description": "按合同"}]}]}
    model.tool("call_ask", "AskUserQuestion", questions)
    model.text("好的，按三十天计算。")
    send(host, "Ask me about the term")
    wait_for("the question overlay with both options", lambda: box(host, "questionOption.1"), 60,
             lambda: host.report_lines()[-6:])
    screenshot(host, ctx["screens"], "5-question")
    click(host, "questionOption.1")
    # One question: the answer may go at once; otherwise its primary button finishes it.
    wait_for("the answer chosen", lambda: box(host, "questionPrimary") or not box(host, "questionOverlay"), 20)
    if box(host, "questionOverlay") and box(host, "questionPrimary"):
        screenshot(host, ctx["screens"], "5-answer-chosen")
        click(host, "questionPrimary")
    wait_for("the closing reply", lambda: "好的，按三十天计算。" in texts(host, "replyMarkdown") and idle(host), 60,
             lambda: (texts(host, "replyMarkdown"), host.report_lines()[-4:]))
    screenshot(host, ctx["screens"], "5-answered")
    check_read(host)
    requests = model.requests()
    if len(requests) != before + 2:
        raise Failure("%d model requests for the question (2 expected)" % (len(requests) - before))
    result = tool_result(requests[-1], "call_ask") or ""
    if "三十天" not in result:
        raise Failure("the answer is not the tool result: %r" % result)


STEPS = [
    ("send with an attachment: the file in the request, the streamed reply as one entry", step_send_with_attachment),
    ("stop mid-stream: the reply cancelled, no further request", step_stop_mid_stream),
    ("a Write outside the working folder approved: the file is written", lambda ctx: step_approval(ctx, "approve")),
    ("a Write outside the working folder denied: no file", lambda ctx: step_approval(ctx, "deny")),
    ("a question answered in the overlay: the answer reaches the model", step_question),
]


def run_steps(suite, model, screens, results, home, steps, welcome_shot=None):
    """Logs in on a host of its own, opens the chat destination and runs `steps` ((name, step(ctx)) pairs) in order
    until one fails; every step's result goes to `results`. The model requests are saved beside the screenshots."""
    if suite.standin_port is None:
        return suite.standin_note
    host = suite.host(home).start()
    suite.confirm_qr_login(host, PHONE)
    click(host, "navEntry1")
    wait_for("the composer", lambda: box(host, "composerField"), 60)
    if welcome_shot:
        screenshot(host, screens, welcome_shot)
    ctx = {"host": host, "model": model, "work": suite.work, "screens": screens, "folder": None}
    for name, step in steps:
        runner.step(name)
        try:
            step(ctx)
            results.append((name, "ok"))
        except Failure as failure:
            results.append((name, "FAILED: %s" % failure))
            screenshot(host, screens, "failed")
            break
    for name, _ in steps[len(results):]:
        results.append((name, "not reached"))
    if screens:
        # What the model was asked at each step, beside the screenshots.
        with open(os.path.join(screens, "model-requests.json"), "w", encoding="utf-8") as out:
            json.dump(model.requests(), out, ensure_ascii=False, indent=1)
    host.terminate_and_wait()
    if any(not result.startswith("ok") for _, result in results):
        raise Failure("a step failed")
    return None


def drive(label, prefix, check, conversation):
    """The command line of a driver over the scripted model server: <dorvane program> <stand-in program> <key file
    of the build> <fake model server program> [<screenshot folder>]. Runs `conversation(suite, model, screens,
    results)` as one check on the desktop of lifecycle_e2e.py and prints every result under `label`."""
    args = runner.enter(label, DESKTOP_TOOLS + ("xwd",), keyring=True, screen=(1920, 1080))
    program, standin, keys, fake_model = args[:4]
    screens = args[4] if len(args) > 4 else ""
    model = []

    def standin_args(suite):
        runner.step("the scripted model server")
        model.append(FakeModel(fake_model, suite.work))
        return ("--upstream", model[0].base_url, "--model", MODEL + "=测试模型")

    suite = Suite(program, standin, keys, prefix=prefix, standin_args=standin_args)
    steps = []
    try:
        suite.check(check, lambda: conversation(suite, model[0], screens, steps))
    finally:
        suite.close()
        if model:
            model[0].close()
    return summary(label, suite.results + steps)


def conversation(suite, model, screens, results):
    return run_steps(suite, model, screens, results, "chat", STEPS, welcome_shot="0-welcome")


def main():
    return drive("chat e2e", "dorvane-chat-", "a conversation on the chat screen", conversation)


if __name__ == "__main__":
    sys.exit(main())
