// The executable: keys from the environment only, the port on the first line, a clean stop on SIGTERM, and no
// credential in its output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "json_text.h"
#include "secure_random.h"
#include "sms_signature.h"

namespace dorvane::standin {
namespace {

// The stand-in run as a child with its own environment; standard output and error are read through pipes.
class Child {
 public:
  // Starts the child with three pipes in place of its standard streams. Its environment holds just
  // the given entries and the sanitizer settings, so a key set in the shell that runs the tests
  // can't reach it and hide a missing-key error.
  Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    int out[2];
    int err[2];
    int in[2];
    // O_CLOEXEC keeps the original pipe ends out of the child. The copies that the dup2 actions
    // make as descriptors 0, 1 and 2 don't carry the flag, so they survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> argv_text = {STANDIN_EXECUTABLE};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of `argv_text`, so that vector must be complete before
    // this loop: a later insertion could move the strings. The same holds for `env_text` below.
    for (std::string& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = environment;
    // Sanitizer settings pass through, so the child's reports fail the test like ours.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env_text.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid_, STANDIN_EXECUTABLE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[0]);
    // The parent has closed the child's ends by now. If it kept a write end of the output pipes
    // open, reading them would never report the end after the child exits.
    stdout_ = out[0];
    stderr_ = err[0];
    stdin_ = in[1];
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
  }

  ~Child() {
    // Once Wait has reaped the child, its process id may belong to another process, so `exited_`
    // prevents a signal to it. A child still running, such as after a failed assertion or a
    // timeout in Wait, is killed and reaped here.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdout_, stderr_, stdin_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // The first line of standard output, or "" when none arrives in time.
  std::string FirstLine() {
    // The 100 ms slices let the loop look at the deadline while the child is silent; the end of
    // the stream stops it early. Whatever arrives after the newline stays in `out_` for output().
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!ReadSome(stdout_, out_, 100)) break;
    }
    const size_t end = out_.find('\n');
    return end == std::string::npos ? "" : out_.substr(0, end);
  }

  void Send(const std::string& text) {
    // ASSERT_EQ returns from the enclosing function without a value, which is why Send returns
    // void. A short write counts as a failure.
    ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Waits for the exit (at most 30 s); the exit status, or -1.
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // Emptying the pipes on every round keeps a talkative child from blocking on a full pipe, in
      // which case it would never exit.
      Drain();
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // The child may have written more between the last Drain and its exit, so the rest is
        // collected before the tests look at output() and errors().
        Drain();
        // A child ended by a signal has no exit status and gives -1, the same as a timeout. A test
        // that expects 0 after SIGTERM therefore proves that the child handled the signal and
        // exited by itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
      ::poll(fds, 2, 20);
    }
    return -1;
  }

  void Terminate() { ::kill(pid_, SIGTERM); }
  const std::string& output() const { return out_; }
  const std::string& errors() const { return err_; }

 private:
  // Appends what `fd` has within `timeout_ms`; false at its end.
  static bool ReadSome(int fd, std::string& into, int timeout_ms) {
    pollfd pfd{fd, POLLIN, 0};
    // Nothing within the timeout also returns true, so that FirstLine tries again until its own
    // deadline.
    if (::poll(&pfd, 1, timeout_ms) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }
  void Drain() {
    // Standard error is read only in rounds where standard output has nothing ready; the loop ends
    // with the first round in which neither does.
    while (ReadReady(stdout_, out_) || ReadReady(stderr_, err_)) {
    }
  }
  static bool ReadReady(int fd, std::string& into) {
    pollfd pfd{fd, POLLIN, 0};
    // After the writer has closed, poll keeps returning with POLLHUP even when no data is left.
    // Asking for POLLIN as well ends the Drain loop then.
    if (::poll(&pfd, 1, 0) <= 0 || (pfd.revents & POLLIN) == 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int stdout_ = -1;
  int stderr_ = -1;
  int stdin_ = -1;
  std::string out_;
  std::string err_;
};

// Covers a missing key, a key of the wrong length and a key given as an argument. Each must end
// with status 2 and a message on standard error.
TEST(StandinProcessTest, RefusesToStartWithoutItsKeys) {
  const std::string aes = "DORVANE_STANDIN_AES_KEY=" + RandomHex(8);
  const std::string sms = "DORVANE_STANDIN_SMS_KEY=" + RandomHex(8);
  const struct {
    std::vector<std::string> environment;
    std::string message;
  } cases[] = {
      {{sms}, "DORVANE_STANDIN_AES_KEY is not set"},
      {{aes}, "DORVANE_STANDIN_SMS_KEY is not set"},
      {{"DORVANE_STANDIN_AES_KEY=short", sms}, "DORVANE_STANDIN_AES_KEY must be exactly 16 characters (it has 5)"},
  };
  for (const auto& c : cases) {
    Child child({"--port", "0", "--no-console"}, c.environment);
    EXPECT_EQ(child.Wait(), 2);
    EXPECT_NE(child.errors().find(c.message), std::string::npos) << child.errors();
    // Standard output stays empty because its first line is reserved for the port, which a refused
    // start never has.
    EXPECT_EQ(child.output(), "");
  }
  // A key is never taken from the command line.
  Child child({"--aes-key", "0123456789abcdef"}, {aes, sms});
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_NE(child.errors().find("unknown argument: --aes-key"), std::string::npos);
}

// Follows one whole run: read the port, ask for an SMS code, log in with it, stop the child, then
// search everything it printed for the keys and the login token.
TEST(StandinProcessTest, PrintsItsPortFirstServesAndStopsOnSigterm) {
  const std::string aes_key = RandomHex(8);
  const std::string sms_key = RandomHex(14).substr(0, 27);
  Child child({"--port", "0", "--no-console"},
              {"DORVANE_STANDIN_AES_KEY=" + aes_key, "DORVANE_STANDIN_SMS_KEY=" + sms_key});
  const std::string line = child.FirstLine();
  ASSERT_FALSE(line.empty()) << child.errors();
  const int port = std::stoi(line);
  ASSERT_GT(port, 0);
  // stoi ignores text after the digits, so a line such as "8123 ready" would still give 8123;
  // comparing it with the printed number demands the bare port.
  EXPECT_EQ(line, std::to_string(port));

  // The fixture counts "localhost" as a host that is not production, so these bodies travel as
  // plain JSON without the body cipher.
  httplib::Client client("localhost", port);
  const std::string phone = "13800138000";
  // The child is a separate process and can't share the fixture's hand-set clock, so the request
  // carries real time to fall within the five-minute signature window.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const nlohmann::json request = {{"userPhone", phone},
                                  {"clientId", kDesktopClientId},
                                  {"clientTimestamp", now},
                                  {"clientSign", SignSmsRequest(sms_key, kDesktopClientId, phone, now)}};
  auto sent = client.Post("/lawyer/vellomir/digitalUser/sendSms", DumpJson(request), "application/json");
  ASSERT_TRUE(sent);
  EXPECT_EQ(ParseJson(sent->body).value()["code"], "10000");
  const std::string code = ParseJson(client.Get("/standin/sms")->body).value()["codes"][0]["code"];
  auto login = client.Post("/lawyer/digitalUser/checkLogin",
                           DumpJson({{"userPhone", phone}, {"verificationCode", code}}), "application/json");
  ASSERT_TRUE(login);
  const std::string token = ParseJson(login->body).value()["data"]["token"];

  child.Terminate();
  EXPECT_EQ(child.Wait(), 0);
  // The operator is meant to read the SMS code on standard error, so it must appear there, unlike
  // the keys and the token checked below. errors() is filled by Wait, so these checks have to
  // follow it.
  EXPECT_NE(child.errors().find("SMS code for " + phone + ": " + code), std::string::npos) << child.errors();
  for (const std::string& secret : {aes_key, sms_key, token}) {
    EXPECT_EQ(child.errors().find(secret), std::string::npos);
    EXPECT_EQ(child.output().find(secret), std::string::npos);
  }
}

TEST(StandinProcessTest, APortAnotherStandinListensOnIsRefusedAndFreedByItsEnd) {
  const std::vector<std::string> keys = {"DORVANE_STANDIN_AES_KEY=" + RandomHex(8), "DORVANE_STANDIN_SMS_KEY=k"};
  // Held by pointer so that the test can destroy the first child before it starts the third on the
  // same port.
  auto first = std::make_unique<Child>(std::vector<std::string>{"--port", "0", "--no-console"}, keys);
  const std::string line = first->FirstLine();
  ASSERT_FALSE(line.empty()) << first->errors();
  const std::string port = line;

  Child second({"--port", port, "--no-console"}, keys);
  // A port in use ends with status 1, which tells it apart from the status 2 of bad keys or
  // arguments.
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.errors().find("port " + port + " on 127.0.0.1 is already in use by another program"),
            std::string::npos)
      << second.errors();
  EXPECT_EQ(second.output(), "");

  // The first still takes every call, and once it has served one and ended, the port is free at once (its
  // closed connections linger, which must not keep the next run out).
  httplib::Client client("127.0.0.1", std::stoi(port));
  // Several calls are made because, if two processes shared the port, a single one could reach the
  // first by chance.
  for (int i = 0; i < 5; ++i) {
    auto answer = client.Get("/standin/sms");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  first->Terminate();
  EXPECT_EQ(first->Wait(), 0);
  first.reset();
  Child third({"--port", port, "--no-console"}, keys);
  EXPECT_EQ(third.FirstLine(), port) << third.errors();
}

// Leaves out --no-console, so the child takes commands from its standard input, one a line.
TEST(StandinProcessTest, TheConsoleConfirmsAQrCodeAndQuits) {
  Child child({"--port", "0"}, {"DORVANE_STANDIN_AES_KEY=" + RandomHex(8), "DORVANE_STANDIN_SMS_KEY=k"});
  const int port = std::stoi(child.FirstLine());
  httplib::Client client("localhost", port);
  auto generated = client.Post("/lawyer/digitalUser/wechat/generateQrCode", "{}", "application/json");
  ASSERT_TRUE(generated);
  const std::string id = ParseJson(generated->body).value()["data"]["webQrCode"];
  // The command names just a phone, not a code, so the QR code has to be generated before it is
  // sent.
  child.Send("confirm 13800138000\n");
  bool confirmed = false;
  // The console works independently of the HTTP calls, so the confirmation may take effect some
  // calls later; the loop asks up to 3000 times and stops at the first answer with the phone
  // number.
  for (int i = 0; i < 3000 && !confirmed; ++i) {
    auto status =
        client.Post("/lawyer/digitalUser/wechat/qrCodeStatus", DumpJson({{"webQrCode", id}}), "application/json");
    confirmed = ParseJson(status->body).value()["data"].value("userPhone", "") == "13800138000";
  }
  EXPECT_TRUE(confirmed);
  child.Send("quit\n");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_NE(child.output().find("QR code " + id + ": confirmed for 13800138000"), std::string::npos) << child.output();
}

TEST(CommandLineTest, ReadsOptionsAndRefusesWhatItDoesNotKnow) {
  CommandLine parsed;
  // An empty text means the arguments were accepted. Repeated --model options add up in order:
  // "a=甲" gives the name after the equals sign, while "b" without one serves as its own name.
  EXPECT_EQ(ParseCommandLine({"--port", "8123", "--upstream", "http://127.0.0.1:9/v1", "--model", "a=甲", "--model",
                              "b", "--latest-version", "3.0.0", "--no-console"},
                             parsed),
            "");
  EXPECT_EQ(parsed.port, 8123);
  EXPECT_FALSE(parsed.console);
  EXPECT_EQ(parsed.options.upstream_url, "http://127.0.0.1:9/v1");
  ASSERT_EQ(parsed.options.models.size(), 2u);
  EXPECT_EQ(parsed.options.models[0].entry["modelName"], "甲");
  EXPECT_EQ(parsed.options.models[1].entry["modelName"], "b");
  EXPECT_EQ(parsed.options.settings.latest_version, "3.0.0");

  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--port"}, "--port needs a value"},
      {{"--port", "70000"}, "--port needs a number from 0 to 65535"},
      {{"--port", "12x"}, "--port needs a number from 0 to 65535"},
      {{"--upstream", "ftp://x"}, "--upstream: not an http(s) address: ftp://x"},
      {{"--upstream", "http://127.0.0.1:9/v1"}, "--upstream needs at least one --model to list"},
      {{"--model", "=name"}, "--model needs an id"},
      {{"--sms-key", "x"}, "unknown argument: --sms-key"},
      {{"--archives"}, "--archives needs a value"},
      {{"--archives", "/no/such/folder"}, "--archives needs an existing folder: /no/such/folder"},
  };
  for (const auto& c : cases) {
    // A fresh target for each case keeps options parsed in one from affecting the next, such as a
    // model that would satisfy the --upstream check.
    CommandLine out;
    EXPECT_EQ(ParseCommandLine(c.arguments, out), c.error);
  }
}

}  // namespace
}  // namespace dorvane::standin
