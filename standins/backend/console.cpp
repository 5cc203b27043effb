/*
 * Carries out one line of operator input at a time. Execute splits the line into words, picks the
 * command by the first one and returns the text to print and whether to quit. The phone commands
 * act on the shared QR state, and Describe turns the outcome into a reply; the two list commands
 * only read.
 */
#include "console.h"

#include <sstream>
#include <vector>

namespace dorvane::standin {
namespace {

constexpr const char* kHelp =
    "commands:\n"
    "  sms                      list pending SMS codes\n"
    "  qr                       list QR codes\n"
    "  scan [code]              the phone scanned the code (newest pending when none given)\n"
    "  confirm <phone> [code]   the phone confirmed the login for <phone>\n"
    "  cancel [code]            the phone cancelled the login\n"
    "  expire [code]            the code expires\n"
    "  quit                     stop the stand-in\n";

// Runs of white space count as one gap, so a blank line gives no words and Execute returns an
// empty result.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

std::string Describe(QrLogins::Change change, const QrCode& code, const std::string& action) {
  switch (change) {
    case QrLogins::Change::kDone:
      return "QR code " + code.id + ": " + action + " (status " + QrStatusText(code.status) + ")\n";
    case QrLogins::Change::kUnknown:
      return "no such pending QR code\n";
    case QrLogins::Change::kNotPending:
      return "QR code " + code.id + " is no longer pending (status " + QrStatusText(code.status) + ")\n";
  }
  // Gives a return value if the change is none of the listed cases.
  return "";
}

}  // namespace

Console::Result Console::Execute(const std::string& line) {
  const std::vector<std::string> words = Words(line);
  if (words.empty()) return {};
  const std::string& command = words[0];
  // Missing words become "", so a plain "scan" passes an empty code, which the help text describes
  // as the newest pending one.
  const std::string arg1 = words.size() > 1 ? words[1] : "";
  const std::string arg2 = words.size() > 2 ? words[2] : "";
  QrCode code;
  if (command == "help") return {kHelp};
  if (command == "quit" || command == "exit") return {"stopping\n", true};
  if (command == "sms") return {ListSms()};
  if (command == "qr") return {ListQr()};
  // Describe takes the code by reference, so it reads what the call filled in whatever the order
  // in which the arguments are evaluated.
  if (command == "scan") return {Describe(state_.qr.Scan(arg1, &code), code, "scanned")};
  if (command == "cancel") return {Describe(state_.qr.Cancel(arg1, &code), code, "cancelled")};
  if (command == "expire") return {Describe(state_.qr.Expire(arg1, &code), code, "expired")};
  if (command == "confirm") {
    if (arg1.empty()) return {"usage: confirm <phone> [code]\n"};
    // The phone is typed first because it is required, while Confirm takes the code first.
    return {Describe(state_.qr.Confirm(arg2, arg1, &code), code, "confirmed for " + arg1)};
  }
  return {"unknown command; try help\n"};
}

std::string Console::ListSms() const {
  const int64_t now = state_.clock->NowMs();
  std::string out;
  for (const SmsCode& code : state_.sms.Pending()) {
    // Rounds up to whole seconds: 1 ms left shows as 1 and 1500 ms as 2.
    out +=
        code.phone + "  " + code.code + "  (" + std::to_string((code.expires_at_ms - now + 999) / 1000) + " s left)\n";
  }
  return out.empty() ? "no pending SMS codes\n" : out;
}

std::string Console::ListQr() const {
  std::string out;
  for (const QrCode& code : state_.qr.List()) {
    out += code.id + "  status " + QrStatusText(code.status) + (code.phone.empty() ? "" : "  phone " + code.phone) +
           (code.used ? "  used" : "") + "\n";
  }
  return out.empty() ? "no QR codes\n" : out;
}

}  // namespace dorvane::standin
