#!/usr/bin/python3
"""End to end: the chat screen's keys and focus, on the harness of chat_e2e.py (virtual X server, the stand-in
relaying the model calls to the scripted chat-completions server, the program's DORVANE_E2E_REPORT file), driven
with real key presses through xdotool.

Steps, in one conversation:
  1. two rounds, the first answered with a reply taller than the window, five mentions of "LPR" in all;
  2. Ctrl+F opens the search with its field focused; typing searches; Enter moves to the next match, Shift+Enter
     to the previous one (wrapping around); Ctrl+F on the open search selects the query; Escape closes the search,
     and Ctrl+F opens it again empty, at "0/0";
  3. a question whose "其他补充…" opens the free-text field with the focus: what is typed is the answer the model
     gets;
  4. the conversation replayed: while it plays, the list follows the end as the tall reply comes in, and the
     replay ends with its last entry in view.
Screenshots (PNG) and the model requests (model-requests.json) are saved in the screenshot folder.

Usage: keys_e2e.py <dorvane program> <stand-in program> <key file of the build> <fake model server program>
                   [<screenshot folder>]
DORVANE_E2E_KEEP=1 keeps the run's folder (logs, homes)."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from chat_e2e import (box, click, count, drive, idle, last_fact, run_steps, screenshot, send,  # noqa: E402
                      text, texts, tool_result, type_text)
from lifecycle_e2e import Failure, run, wait_for  # noqa: E402

# A reply taller than the window, with two mentions of the query (the questions hold one each).
TALL_REPLY = "LPR 为一年期贷款市场报价利率。\n\n" + "\n\n".join(
    "第%d点：逾期利息按合同约定的利率计算，未约定的按同期报价利率计算。" % n for n in range(1, 41)) + \
    "\n\n最后：LPR 每月公布一次。"
SECOND_REPLY = "按起诉时的 LPR 计算。"
MATCHES = 5
QUESTION = {"questions": [{"question": "利息从哪一天起算？", "header": "起算日",
                           "options": [{"label": "到期日", "description": "合同约定"},
                                       {"label": "起诉日", "description": "未约定时"}]}]}
FREE_TEXT = "from the day of the notice"
CLOSING = "好的，从通知之日起算。"


def key(host, *names):
    host.activate()
    run("xdotool", "key", "--clearmodifiers", *names)


def counter(host):
    return text(host, "chatSearchCounter") if box(host, "chatSearchBar") else None


def focused(host, name):
    return box(host, name) and last_fact(host, "status", name) == "focused"


def step_conversation(ctx):
    host, model = ctx["host"], ctx["model"]
    model.text(TALL_REPLY)
    send(host, "LPR rate")
    wait_for("the tall reply", lambda: TALL_REPLY in texts(host, "replyMarkdown") and idle(host), 90,
             lambda: host.report_lines()[-4:])
    model.text(SECOND_REPLY)
    send(host, "which LPR applies")
    wait_for("the second reply", lambda: SECOND_REPLY in texts(host, "replyMarkdown") and idle(host), 90,
             lambda: host.report_lines()[-4:])
    screenshot(host, ctx["screens"], "1-conversation")


def step_search(ctx):
    host = ctx["host"]
    key(host, "ctrl+f")
    wait_for("the search field focused", lambda: focused(host, "chatSearchField"), 20,
             lambda: (box(host, "chatSearchField"), last_fact(host, "status", "chatSearchField")))
    screenshot(host, ctx["screens"], "2-search-open")
    type_text(host, "lpr")
    wait_for("the first of the matches", lambda: counter(host) == "1/%d" % MATCHES, 20, lambda: counter(host))
    for keys, expected in (("Return", 2), ("Return", 3), ("shift+Return", 2), ("shift+Return", 1),
                           ("shift+Return", MATCHES), ("Return", 1)):
        key(host, keys)
        wait_for("%s to match %d" % (keys, expected), lambda: counter(host) == "%d/%d" % (expected, MATCHES), 20,
                 lambda: counter(host))
        if keys == "shift+Return" and expected == MATCHES:
            screenshot(host, ctx["screens"], "2-search-wrapped-back")
    key(host, "ctrl+f")
    wait_for("the query selected", lambda: last_fact(host, "selection", "chatSearchField") == "lpr", 20,
             lambda: last_fact(host, "selection", "chatSearchField"))
    screenshot(host, ctx["screens"], "2-search-selected")
    key(host, "Escape")
    wait_for("the search closed", lambda: not box(host, "chatSearchBar") and box(host, "openSearchButton"), 20,
             lambda: host.report_lines()[-4:])
    screenshot(host, ctx["screens"], "2-search-closed")
    key(host, "ctrl+f")
    wait_for("the search open again, focused", lambda: focused(host, "chatSearchField"), 20,
             lambda: host.report_lines()[-4:])
    if text(host, "chatSearchField") != "" or counter(host) != "0/0":
        raise Failure("the reopened search shows %r at %r" % (text(host, "chatSearchField"), counter(host)))
    screenshot(host, ctx["screens"], "2-search-reopened")
    key(host, "Escape")
    wait_for("the search closed again", lambda: not box(host, "chatSearchBar"), 20)


def step_question(ctx):
    host, model = ctx["host"], ctx["model"]
    before = len(model.requests())
    model.tool("call_ask", "AskUserQuestion", QUESTION)
    model.text(CLOSING)
    send(host, "when does interest start")
    wait_for("the question overlay", lambda: box(host, "otherAnswerTile"), 60, lambda: host.report_lines()[-6:])
    click(host, "otherAnswerTile")
    wait_for("the free-text field focused", lambda: focused(host, "freeTextInput"), 20,
             lambda: (box(host, "freeTextInput"), last_fact(host, "status", "freeTextInput")))
    # Typed straight away, without clicking into the field.
    run("xdotool", "type", "--delay", "15", FREE_TEXT)
    wait_for("the typed answer", lambda: text(host, "freeTextInput") == FREE_TEXT, 20,
             lambda: text(host, "freeTextInput"))
    screenshot(host, ctx["screens"], "3-free-text")
    click(host, "questionPrimary")
    wait_for("the closing reply", lambda: CLOSING in texts(host, "replyMarkdown") and idle(host), 90,
             lambda: (texts(host, "replyMarkdown"), host.report_lines()[-4:]))
    requests = model.requests()
    result = tool_result(requests[-1], "call_ask") or ""
    if len(requests) != before + 2 or FREE_TEXT not in result:
        raise Failure("the typed answer is not the tool result: %r" % result)
    ctx["entries"] = count(host, "timelineEntry")


def last_reply_in_view(host):
    replies, view = texts(host, "replyMarkdown"), box(host, "timelineList")
    if CLOSING not in replies or not view:
        return False
    index = replies.index(CLOSING)
    part = box(host, "replyMarkdown" if index == 0 else "replyMarkdown.%d" % index)
    return part and view[1] <= part[1] and part[1] + part[3] <= view[1] + view[3]


def step_replay(ctx):
    host = ctx["host"]
    wait_for("the replay button enabled", lambda: last_fact(host, "status", "replayButton") == "enabled", 30,
             lambda: last_fact(host, "status", "replayButton"))
    click(host, "replayButton")
    wait_for("the replay's confirmation", lambda: box(host, "confirmAccept"), 30, lambda: host.report_lines()[-6:])
    click(host, "confirmAccept")
    wait_for("the replay started", lambda: last_fact(host, "status", "sessionTitleBar") == "replaying", 30,
             lambda: last_fact(host, "status", "sessionTitleBar"))

    # Once the tall reply is in, the list is taller than its view: a replay that follows the end shows its end.
    def following():
        if last_fact(host, "status", "sessionTitleBar") != "replaying":
            raise Failure("the replay ended before the tall reply was followed")
        return TALL_REPLY in texts(host, "replyMarkdown") and last_fact(host, "status", "timelineList") == "end"
    wait_for("the list at its end with the tall reply shown", following, 60,
             lambda: (last_fact(host, "status", "timelineList"), count(host, "timelineEntry")))
    screenshot(host, ctx["screens"], "4-replaying")
    wait_for("the replay ended", lambda: last_fact(host, "status", "sessionTitleBar") == "idle", 120,
             lambda: (last_fact(host, "status", "sessionTitleBar"), count(host, "timelineEntry")))
    wait_for("the last entry in view", lambda: last_reply_in_view(host), 20,
             lambda: (texts(host, "replyMarkdown")[-2:], box(host, "timelineList")))
    screenshot(host, ctx["screens"], "4-replayed")


STEPS = [
    ("two rounds, the first taller than the window", step_conversation),
    ("Ctrl+F, typing, Enter, Shift+Enter, Escape in the search", step_search),
    ("the question's free text takes the focus and the typed answer reaches the model", step_question),
    ("a replay follows the end and ends with its last entry in view", step_replay),
]


def conversation(suite, model, screens, results):
    return run_steps(suite, model, screens, results, "keys", STEPS)


def main():
    return drive("keys e2e", "dorvane-keys-", "keys and focus on the chat screen", conversation)


if __name__ == "__main__":
    sys.exit(main())
