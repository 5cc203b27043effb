#!/usr/bin/python3
"""End to end: large and hostile conversations reopened from the sidebar's history after a restart, where a user
meets them, on the desktop of lifecycle_e2e.py (virtual X server, openbox, private buses, the stand-in backend
relaying the model calls to the scripted model of this file).

1. With the program's report on: a login, the window made as large as the screen, then one new conversation a case,
   whose heavy reply streamed by the model is followed by one more exchange (the user's "ok" and a line), as
   conversations go on after a long answer: 5 MB of paragraphs, a list nested 1,500 deep by indentation, one line of
   1 MiB, a display formula of 10,000 nested braces, 12,500 emphasis markers, one Write of 50 MB, a code fence of
   100,000 lines never closed, a list nested 5,000 deep on one line, 2,000 formulas, 2,000 Glob calls with a closing
   text; and 5 MB of paragraphs as the fifth of ten exchanges. The history's rows and the timeline's place are read
   from the report; then the program is ended.
2. Started again on the same home without the report (DORVANE_E2E_REPORT unset), as a user's program runs, each
   conversation is clicked in the history in turn, the first one first in the program. From each click:
   - the longest stall of the window: an X ping (_NET_WM_PING, answered by the GUI thread) every 0.1 s;
   - the time to text: the timeline's area, changed from what it showed before, holds text in a screenshot;
   - the time to rest: from then on the GUI thread's processor time stays under 4 % for 2 s;
   - at rest the timeline shows text above the last exchange, and it shows the conversation's end: a wheel step down
     moves nothing;
   - the program's resident memory then.
   A case fails when it does not rest within DORVANE_E2E_REST_BUDGET seconds (60), shows text only after
   DORVANE_E2E_TEXT_BUDGET seconds (as long as the rest's), shows no text at rest, does not rest at its end, stalls
   the window over DORVANE_E2E_STALL_LIMIT_MS (1500; the sanitizers' build is slow), or when the program logs a
   delegate destroyed during incubation. The limits are scaled by the run's slowness (runner.py).
The figures are printed a case a line; a screenshot of each case at rest is saved in the screenshot folder.

Usage (by CTest): history_e2e.py <dorvane program> <stand-in program> <key file of the build> [<screenshot folder>]
DORVANE_E2E_KEEP=1 keeps the run's folder (logs, homes); DORVANE_E2E_CASES=a,b runs those cases only;
DORVANE_E2E_TRACE=1 prints the GUI thread's share of a core every half second while a case is watched."""
import collections
import ctypes
import http.server
import json
import os
import select
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from chat_e2e import count, idle, screenshot, send, write_png  # noqa: E402
from lifecycle_e2e import DESKTOP_TOOLS, Failure, Suite, box, click, run, wait_for  # noqa: E402
import runner  # noqa: E402
from session_e2e import PHONE  # noqa: E402

MODEL = "fake-chat"
REST_BUDGET = float(os.environ.get("DORVANE_E2E_REST_BUDGET", "60"))
TEXT_BUDGET = float(os.environ.get("DORVANE_E2E_TEXT_BUDGET", str(REST_BUDGET)))
STALL_LIMIT_MS = float(os.environ.get("DORVANE_E2E_STALL_LIMIT_MS", "1500"))
INCUBATION_FAULT = "destroyed during incubation"
# How much of the timeline's bottom the last exchange takes ("ok" and a line answering it), in pixels.
LAST_EXCHANGE = 220


# ---- the scripted model -------------------------------------------------------------------------------------------

def chunk(delta, finish=None):
    return {"id": "chatcmpl-history", "object": "chat.completion.chunk",
            "choices": [{"index": 0, "delta": delta, "finish_reason": finish}]}


USAGE = {"id": "chatcmpl-history", "object": "chat.completion.chunk", "choices": [],
         "usage": {"prompt_tokens": 10, "completion_tokens": 2, "total_tokens": 12}}


def text_answer(text, pieces=16):
    """The text streamed in `pieces` deltas (cut between characters), then the end."""
    size = len(text)
    events = [chunk({"role": "assistant", "content": text[size * i // pieces:size * (i + 1) // pieces]})
              for i in range(pieces)]
    return events + [chunk({}, "stop"), USAGE]


def tool_answer(calls):
    """One answer asking for every (id, name, arguments) call at once."""
    events = [chunk({"tool_calls": [{"index": i, "id": call_id, "type": "function",
                                     "function": {"name": name, "arguments": json.dumps(arguments)}}]})
              for i, (call_id, name, arguments) in enumerate(calls)]
    return events + [chunk({}, "tool_calls"), USAGE]


class ScriptedModel:
    """A chat-completions server the stand-in relays to: each request takes the next queued answer, streamed as
    server-sent events as fast as they go; a request with none left gets a short text."""

    def __init__(self):
        self.lock = threading.Lock()
        self.answers = collections.deque()
        self.requests = 0
        model = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with model.lock:
                    model.requests += 1
                    events = model.answers.popleft() if model.answers else text_answer("好的。", 1)
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                body = "".join("data: %s\n\n" % json.dumps(event, ensure_ascii=False) for event in events)
                body = (body + "data: [DONE]\n\n").encode("utf-8")
                for at in range(0, len(body), 1 << 16):
                    piece = body[at:at + (1 << 16)]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base_url = "http://127.0.0.1:%d/v1" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def queue(self, *answers):
        with self.lock:
            self.answers.extend(answers)

    def pending(self):
        with self.lock:
            return len(self.answers)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# ---- the conversations --------------------------------------------------------------------------------------------

def nest_indent():
    return "\n".join("  " * i + "- level %d" % i for i in range(1500)) + "\n"


def line_1mb():
    unit = "abcdefghijklmnopqrstuvwxyz0123456789"
    return (unit * ((1 << 20) // len(unit) + 1))[:1 << 20]


def open_fence():
    return "Here is code:\n\n```python\n" + "".join("x_%d = compute(%d)\n" % (i, i) for i in range(100000))


def big_5mb():
    clause = "The lessee shall pay the rent in full on the first day of each month. "
    piece = (clause * (1000 // len(clause) + 1))[:1000]
    return "\n\n".join([piece] * 5000)


def nest_list():
    return "- " * 5000 + "the deepest item\n"


def math_many():
    lines = []
    for i in range(1, 2001):
        if i % 10 == 0:
            lines.append("$$\\sum_{k=1}^{%d} \\frac{k^2}{%d + k} = S_{%d}$$" % (i, i, i))
        else:
            lines.append("第 %d 项：违约金 $v_{%d} = \\frac{%d \\cdot r}{1 + d_{%d}}$ 元。" % (i, i, i, i))
    return "\n\n".join(lines) + "\n"


def tool_calls():
    return [("call_glob_%d" % i, "Glob", {"pattern": "*.md"}) for i in range(2000)]


def braces_formula():
    return "$$" + "{" * 10000 + "x" + "}" * 10000 + "$$\n"


def emphasis_run():
    return "*a_b**cd__" * 12500 + "\n"


def write_call(size):
    """One Write of `size` bytes of contract lines into the conversation's working folder, its arguments streamed in
    pieces of 64 KiB characters."""
    line = "第 1 条 承租人应当按照约定的期限支付租金，逾期每日按未付金额的千分之五支付违约金。\n"
    content = line * (size // len(line.encode("utf-8")) + 1)
    arguments = json.dumps({"file_path": "合同全文.txt", "content": content}, ensure_ascii=False)
    piece = 1 << 16
    events = []
    for at in range(0, len(arguments), piece):
        call = {"index": 0, "function": {"arguments": arguments[at:at + piece]}}
        if at == 0:
            call.update({"id": "call_write", "type": "function"})
            call["function"]["name"] = "Write"
        events.append(chunk({"tool_calls": [call]}))
    return events + [chunk({}, "tool_calls"), USAGE]


def ordinary(i):
    """An ordinary answer of a few paragraphs."""
    sentence = "第 %d 项：承租人应于每月一日前付清租金，逾期按日支付违约金，出租人可在催告后解除合同。" % i
    return text_answer("\n\n".join([sentence * 3] * 3), 2)


# The user's "ok" after a reply, and the line that answers it.
OK = ("ok", lambda: [text_answer("好的，以上内容已确认。", 1)])


def then_ok(name, answers):
    """The reply, then one more exchange."""
    return [(name, answers), OK]


def amid_ten(name, answers):
    """Ten exchanges, the fifth answered by the reply."""
    return [("%s-%d" % (name, i) if i else name, answers if i == 4 else (lambda i=i: [ordinary(i)]))
            for i in range(10)]


# (name, its exchanges: (message, the answers to it)); the name is also the first message, so the history's row says
# it. Each heavy reply is followed by at least one more exchange, as conversations go on after a long answer.
CASES = [
    ("big5mb", then_ok("big5mb", lambda: [text_answer(big_5mb())])),
    ("nest_indent", then_ok("nest_indent", lambda: [text_answer(nest_indent())])),
    ("line1mb", then_ok("line1mb", lambda: [text_answer(line_1mb())])),
    ("braces", then_ok("braces", lambda: [text_answer(braces_formula())])),
    ("emphasis", then_ok("emphasis", lambda: [text_answer(emphasis_run())])),
    ("write50mb", then_ok("write50mb", lambda: [write_call(50 << 20), text_answer("已写入合同全文。", 1)])),
    ("fence", then_ok("fence", lambda: [text_answer(open_fence())])),
    ("nest_list", then_ok("nest_list", lambda: [text_answer(nest_list())])),
    ("math_many", then_ok("math_many", lambda: [text_answer(math_many())])),
    ("tool_2000", then_ok("tool_2000", lambda: [tool_answer(tool_calls()),
                                                text_answer("已在案件文件夹中查找完毕，共 2000 次。", 2)])),
    ("big5mb_amid", amid_ten("big5mb_amid", lambda: [text_answer(big_5mb())])),
]


# ---- what the screen shows, without the report ---------------------------------------------------------------------

def grab(host):
    """The program's window as (width, height, rows of RGB bytes), from xwd's dump of the root window."""
    for _ in range(5):
        taken = subprocess.run(["xwd", "-root", "-silent"], capture_output=True)
        if taken.returncode == 0 and len(taken.stdout) >= 100:
            break
        time.sleep(0.2)
    else:
        raise Failure("xwd failed: %s" % taken.stderr.decode(errors="replace").strip())
    dump = taken.stdout
    fields = [int.from_bytes(dump[i:i + 4], "big") for i in range(0, 100, 4)]
    header_size, width, height, byte_order = fields[0], fields[4], fields[5], fields[7]
    bits_per_pixel, bytes_per_line, colours = fields[11], fields[12], fields[19]
    pixels = dump[header_size + colours * 12:]
    out = run("xdotool", "getwindowgeometry", "--shell", host.window)
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    x, y = max(0, int(values["X"])), max(0, int(values["Y"]))
    w, h = min(int(values["WIDTH"]), width - x), min(int(values["HEIGHT"]), height - y)
    step = bits_per_pixel // 8
    r, g, b = (2, 1, 0) if byte_order == 0 else (step - 3, step - 2, step - 1)
    rows = []
    for line in range(y, y + h):
        source = pixels[line * bytes_per_line + x * step:line * bytes_per_line + (x + w) * step]
        row = bytearray(w * 3)
        row[0::3], row[1::3], row[2::3] = source[r::step], source[g::step], source[b::step]
        rows.append(bytes(row))
    return w, h, rows


DARK = bytes(range(0, 100))


def area(shot, where):
    """The green values of an area (x, y, width, height) of a grab, row after row."""
    _, _, rows = shot
    x, y, w, h = where
    return b"".join(row[3 * x + 1:3 * (x + w):3] for row in rows[y:y + h])


def dark_pixels(shot, where):
    """Pixels of the area as dark as text (#1D2939 and darker greys): a page with text has thousands."""
    green = area(shot, where)
    return len(green) - len(green.translate(None, DARK))


def save(shot, folder, name):
    if folder:
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, name + ".png"), shot[0], shot[1], shot[2])


# ---- the GUI thread, from outside -----------------------------------------------------------------------------------

class XPing:
    """Sends the window an X _NET_WM_PING every 0.1 s on a connection of its own and times each answer: Qt answers
    it on the GUI thread, so the slowest answer is the longest stall of the window a user could meet."""
    CLIENT_MESSAGE = 33
    MASK = (1 << 17) | (1 << 19)  # StructureNotify | SubstructureNotify: the answer goes to the root window

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        pass

    Event._fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    def __init__(self, window):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        for name in ("XFlush", "XPending", "XConnectionNumber", "XCloseDisplay"):
            getattr(x11, name).argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x11 = x11
        self.window = int(window)
        self.worst = 0.0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        """The longest time one ping waited for its answer, in milliseconds (the one still waiting included)."""
        self.stopped.set()
        self.thread.join(timeout=120)
        return self.worst * 1000

    def loop(self):
        x11 = self.x11
        display = x11.XOpenDisplay(None)
        if not display:
            return
        root = x11.XDefaultRootWindow(display)
        protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        ping = x11.XInternAtom(display, b"_NET_WM_PING", 0)
        x11.XSelectInput(display, root, self.MASK)
        descriptor = x11.XConnectionNumber(display)
        serial = 0
        while not self.stopped.is_set():
            serial += 1
            event = self.Event()
            event.client.type = self.CLIENT_MESSAGE
            event.client.window = self.window
            event.client.message_type = protocols
            event.client.format = 32
            event.client.data[0] = ping
            event.client.data[1] = serial
            event.client.data[2] = self.window
            sent = time.monotonic()
            x11.XSendEvent(display, self.window, 0, 0, ctypes.byref(event))
            x11.XFlush(display)
            answered = False
            while not answered:
                while not answered and x11.XPending(display):
                    got = self.Event()
                    x11.XNextEvent(display, ctypes.byref(got))
                    answered = got.type == self.CLIENT_MESSAGE and got.client.data[0] == ping and \
                        got.client.data[1] == serial
                self.worst = max(self.worst, time.monotonic() - sent)
                if not answered:
                    if self.stopped.is_set():
                        break
                    select.select([descriptor], [], [], 0.01)
            time.sleep(max(0.0, 0.1 - (time.monotonic() - sent)))
        x11.XCloseDisplay(display)


def resident_mib(pid):
    """The program's resident memory."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0


def gui_cpu_seconds(pid):
    """The processor time the program's main thread (the GUI thread) has used."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class RestWatch:
    """Looks at the GUI thread's processor time every half second: at rest once it has used under 4 % for 2 s."""
    SAMPLE = 0.5
    QUIET = 0.04
    RUN = 4

    def __init__(self, pid):
        self.pid = pid
        self.start = time.monotonic()
        self.cpu = gui_cpu_seconds(pid)
        self.last = self.start
        self.quiet = []

    def look(self):
        """Seconds from the start to where the rest began, once it holds; None before."""
        now = time.monotonic()
        if now - self.last < self.SAMPLE:
            return None
        cpu = gui_cpu_seconds(self.pid)
        quiet = cpu - self.cpu <= self.QUIET * (now - self.last)
        if os.environ.get("DORVANE_E2E_TRACE"):
            print("GUI thread %.0f %% at %.1f s" % (100 * (cpu - self.cpu) / (now - self.last), now - self.start))
        self.quiet = self.quiet + [self.last] if quiet else []
        self.cpu, self.last = cpu, now
        return self.quiet[0] - self.start if len(self.quiet) >= self.RUN else None

    def holds(self):
        """Whether the rest holds; for waits, to which a rest from the very start (0 s) is no less a rest."""
        return self.look() is not None


# ---- the two runs -------------------------------------------------------------------------------------------------

def converse(host, model, name, exchanges, screens):
    """A new conversation: each message of `exchanges` sent in turn, its answers streamed, until the composer is idle
    again."""
    click(host, "navEntry1")
    wait_for("the composer", lambda: box(host, "composerField"), 60)
    for message, answers in exchanges:
        answers = answers()
        before = model.requests
        model.queue(*answers)
        send(host, message)
        wait_for("%s answered" % message, lambda: model.requests >= before + len(answers) and not model.pending(),
                 600, lambda: (model.requests - before, model.pending()))
        wait_for("%s shown to its end" % message, lambda: idle(host), 600, lambda: host.report_lines()[-4:])
    screenshot(host, screens, "%s-live" % name)
    # The window may still be laying the reply out long after its end came in (on a slow machine for longer than any
    # limit of the next steps): the next conversation starts once the GUI thread is at rest.
    wait_for("%s laid out, the program at rest" % name, RestWatch(host.process.pid).holds, 600)


def start_unreported(host):
    """The program started again, as a user's runs: no report; its window found by its name."""
    env = dict(host.env)
    env.pop("DORVANE_E2E_REPORT", None)
    host.log = open(host.log_path, "w")
    host.process = subprocess.Popen([host.suite.program], env=env, stdout=host.log, stderr=subprocess.STDOUT)
    host.window = wait_for("visible window named Dorvane", host.find_window)
    host.await_engine()


def incubation_faults(host):
    return host.text().count(INCUBATION_FAULT)


def reopen(host, name, row, timeline, screens):
    """Clicks the conversation's history row and measures what the user meets; the figures, and the faults found."""
    faults_before = incubation_faults(host)
    host.activate()
    # The text the conversation shown before leaves in the area is not this one's.
    # Where the view rests, above the conversation's last exchange (a short one: its message, a line and their bars).
    resting = (timeline[0], timeline[1], timeline[2], timeline[3] - LAST_EXCHANGE)
    earlier = area(grab(host), resting)
    ping = XPing(host.window).start()
    clicked = time.monotonic()
    run("xdotool", "mousemove", "--window", host.window, str(row[0] + row[2] // 2), str(row[1] + row[3] // 2),
        "click", "1")
    rest = RestWatch(host.process.pid)
    text_at, rested = None, None
    while time.monotonic() - clicked < runner.scaled(REST_BUDGET):
        if text_at is None:
            shot = grab(host)
            if area(shot, resting) != earlier and dark_pixels(shot, resting) > 100:
                text_at = time.monotonic() - clicked
        rested = rest.look()
        if rested is not None and text_at is not None:
            break
        time.sleep(0.1)
    stall = ping.stop()
    faults = []
    shot = grab(host)
    save(shot, screens, "%s-reopened" % name)
    shown = dark_pixels(shot, resting)
    # At the end a step down moves nothing; the scroll bar it shows (the list's right edge) is left out, and the
    # pointer rests where it turns the wheel before the first look (what it hovers is drawn so).
    inner = (timeline[0], timeline[1], timeline[2] - 16, timeline[3])
    run("xdotool", "mousemove", "--window", host.window, str(timeline[0] + timeline[2] // 2),
        str(timeline[1] + timeline[3] // 2))
    time.sleep(1)
    before = grab(host)
    run("xdotool", "click", "5")
    time.sleep(1.5)
    stepped = grab(host)
    at_end = area(stepped, inner) == area(before, inner)
    if not at_end:
        save(stepped, screens, "%s-stepped" % name)
    if rested is None:
        faults.append("no rest within %.0f s" % runner.scaled(REST_BUDGET))
    if shown <= 100:
        faults.append("no text at rest above the last exchange")
    if text_at is not None and text_at > runner.scaled(TEXT_BUDGET):
        faults.append("text only after %.1f s" % text_at)
    if not at_end:
        faults.append("not at the end")
    if stall > runner.scaled(STALL_LIMIT_MS):
        faults.append("a stall of %.0f ms" % stall)
    incubations = incubation_faults(host) - faults_before
    if incubations:
        faults.append("%d delegates destroyed during incubation" % incubations)
    figures = "text after %s, rest after %s, longest stall %.0f ms, %s, %.0f MiB resident" % (
        "%.2f s" % text_at if text_at is not None else "never", "%.2f s" % rested if rested is not None else "never",
        stall, "at the end" if at_end else "not at the end", resident_mib(host.process.pid))
    return figures, faults


def history(suite, model, screens, results):
    if suite.standin_port is None:
        return suite.standin_note
    only = [name for name in os.environ.get("DORVANE_E2E_CASES", "").split(",") if name]
    cases = [case for case in CASES if not only or case[0] in only]
    host = suite.host("history").start()
    suite.confirm_qr_login(host, PHONE)
    # A window as large as the screen, which the program keeps for its next start: its history shows every
    # conversation's row without a scroll.
    run("xdotool", "windowmove", host.window, "0", "0", "windowsize", host.window, "1920", "1050")
    for name, exchanges in cases:
        runner.step("the conversation %s" % name)
        converse(host, model, name, exchanges, screens)
    # The newest conversation heads the history.
    wait_for("a history row a conversation", lambda: count(host, "historyRow") == len(cases), 30,
             lambda: count(host, "historyRow"))
    rows = {name: box(host, "historyRow" if i == len(cases) - 1 else "historyRow.%d" % (len(cases) - 1 - i))
            for i, (name, _) in enumerate(cases)}
    timeline = box(host, "timelineList")
    host.terminate_and_wait()

    again = suite.host("history")
    runner.step("the program started again, without the report")
    start_unreported(again)
    first = rows[cases[0][0]]
    label = (first[0], first[1], first[2] // 2, first[3])
    wait_for("the history drawn", lambda: dark_pixels(grab(again), label) > 20, 120)
    runner.step("the history drawn; the program's rest after its start")
    idle_watch = RestWatch(again.process.pid)
    try:
        wait_for("the program at rest after its start", idle_watch.holds, 120)
    finally:
        save(grab(again), screens, "started")
    failed = False
    for name, _ in cases:
        runner.step("%s reopened" % name)
        figures, faults = reopen(again, name, rows[name], timeline, screens)
        results.append(("%s reopened: %s" % (name, figures), "ok" if not faults else "FAILED: " + "; ".join(faults)))
        failed = failed or bool(faults)
    again.terminate_and_wait()
    if failed:
        raise Failure("a reopened conversation was not shown as it should be")
    return None


def main():
    args = runner.enter("history e2e", DESKTOP_TOOLS + ("xwd",), keyring=True, screen=(1920, 1080))
    program, standin, keys = args[:3]
    screens = args[3] if len(args) > 3 else ""
    model = ScriptedModel()
    suite = Suite(program, standin, keys, prefix="dorvane-history-",
                  standin_args=lambda suite: ("--upstream", model.base_url, "--model", MODEL + "=测试模型"))
    results = []
    try:
        suite.check("large conversations reopened from the history after a restart",
                    lambda: history(suite, model, screens, results))
    finally:
        suite.close()
        model.close()
    failed = 0
    for name, result in suite.results + results:
        print("history e2e: %s: %s" % (name, result))
        failed += not (result == "ok" or result.startswith("SKIP"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
