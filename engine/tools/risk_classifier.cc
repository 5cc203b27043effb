#include "tools/risk_classifier.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace borvik {
namespace {

namespace fs = std::filesystem;

// One compiled expression, searched from many threads at once: PCRE2 code is read-only once compiled, and each
// search brings its own match data. Expressions run in byte mode with ASCII classes, so `\b`, `\s` and `\w` keep
// their ECMAScript meaning, `.` stops at CR and LF, and `$` matches only at the very end. PCRE2 keeps its
// backtracking state on the heap, so long commands cannot exhaust the stack.
class Expression {
 public:
  enum class Result { kNoMatch, kMatch, kError };

  Expression(std::string_view source, bool caseless) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
    uint32_t options = PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
    if (caseless) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &error, &error_offset,
                          context.get());
    if (code_ == nullptr) {
      std::array<PCRE2_UCHAR, 256> message{};
      pcre2_get_error_message(error, message.data(), message.size());
      throw std::logic_error("bad classifier expression at " + std::to_string(error_offset) + ": " +
                             reinterpret_cast<const char*>(message.data()));
    }
  }
  ~Expression() { pcre2_code_free(code_); }
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  // The first match at or after `offset`, as [*start, *end).
  Result Search(std::string_view subject, size_t offset, size_t* start = nullptr, size_t* end = nullptr) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    if (!data) return Result::kError;
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0,
                               data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return Result::kNoMatch;
    if (rc < 0) return Result::kError;  // match or heap limit on a pathological command
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    if (start != nullptr) *start = ovector[0];
    if (end != nullptr) *end = ovector[1];
    return Result::kMatch;
  }

 private:
  pcre2_code* code_ = nullptr;
};

using Table = std::vector<std::unique_ptr<Expression>>;

Table CompileTable(std::initializer_list<std::string_view> sources) {
  Table table;
  for (std::string_view source : sources) table.push_back(std::make_unique<Expression>(source, /*caseless=*/true));
  return table;
}

const Table& ForbiddenPatterns() {
  static const Table table = CompileTable({
      R"(\b(mkfs|wipefs|fdisk|blkdiscard|hdparm)\b)",
      R"(\bformat\s+[A-Za-z]:)",
      R"(\bdd\s+.*?\b(if|of)=)",
      R"(\bshred\s+.*?/dev/)",
      R"(\b(shutdown|reboot|halt|poweroff)\b)",
      R"(\b\w+\s*\(\s*\)\s*\{\s*\w+\s*\|\s*\w+\s*&)",
      // A forced recursive removal of the file-system root, everything, or the home folder, however the flags
      // are ordered and whether or not the target is quoted, braced or preceded by "--".
      R"(\brm\b.*?-[^\n\r]*(?:r[^\n\r]*f|f[^\n\r]*r)\s+(?:--\s+)?["']?)"
      R"((/|\*|/\*|~(?=/?(?:[\s"';&|)]|$))|~\b|\$\{?HOME\b|%USERPROFILE%\b))",
      R"(\brm\b.*?-[^\n\r]*r[^\n\r]*f\s+/(etc|usr|bin|sbin|boot|lib|lib64|proc|sys|dev)\b)",
      R"(\bchmod\b.*?000.*?/)",
  });
  return table;
}

const Table& HighRiskPatterns() {
  static const Table table = CompileTable({
      R"(\b(powershell|pwsh|cmd|sh|bash|zsh|dash|ksh)(\.exe)?\b)",
      R"(\bgit\b.*?\bpush\b.*?(--force|--force-with-lease|\s-f\b))",
      R"(\bgit\b.*?\b(reset\s+--hard|clean\s+-[a-zA-Z]*d|filter-branch)\b)",
      R"(\b(kill\b\s+-(9|SIGKILL)|taskkill\b.*?/[fF])\b)",
      R"((curl|wget|fetch)\b.*?\|\s*(ba?sh|sh|zsh|python|perl|php|powershell)\b)",
      R"(\b(iptables\s+-F|nft\s+flush|crontab\s+-r|history\s+-c)\b)",
      R"(\b(base64|openssl).*?-(d|dec).*?\|\s*(ba?sh|sh|python)\b)",
  });
  return table;
}

const Table& DestructivePatterns() {
  static const Table table = CompileTable({
      R"(\b(rm|del|erase|rd|rmdir|Remove-Item|ri)\b)",
      R"(\bfind\b.*?-delete\b)",
      R"(\b(rm|del)\b.*?\*\.[A-Za-z0-9_*?]+)",
      R"(\b(shutil\.rmtree|os\.remove|fs\.rmSync|File::Path::rmtree)\s*\()",
      R"(\brm\b.*?[\s"'](/[^\s"']|\b[A-Za-z]:[/\\]))",
      R"(\b(del|rd)\b.*?[\s"'][A-Za-z]:[/\\])",
  });
  return table;
}

const Expression& ForbiddenSystemFolder() {
  static const Expression expression(R"(^/(etc|usr|bin|sbin|boot|lib|lib64|proc|sys|dev)(/|$))", true);
  return expression;
}

const Expression& AbsolutePathExpression() {
  static const Expression expression(R"((/(?:[^\s\"'<>|?*]+(?:/[^\s\"'<>|?*]+)*)?))", false);
  return expression;
}

const Expression& RelativePathExpression() {
  static const Expression expression(R"(((?:\.\.?/)?[A-Za-z0-9_.-]+(?:/[A-Za-z0-9_.-]+)+))", false);
  return expression;
}

// Compiled while the library loads, so the first tool call does not pay for it.
[[maybe_unused]] const bool kPathExpressionsReady =
    (AbsolutePathExpression(), RelativePathExpression(), true);

// kMatch when some expression of the table matches, kError when none does but one could not be evaluated.
Expression::Result SearchTable(const Table& table, std::string_view subject) {
  Expression::Result result = Expression::Result::kNoMatch;
  for (const auto& expression : table) {
    const Expression::Result one = expression->Search(subject, 0);
    if (one == Expression::Result::kMatch) return one;
    if (one == Expression::Result::kError) result = one;
  }
  return result;
}

std::optional<fs::path> WeaklyCanonical(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return result;
}

// The path without a trailing separator, except for the file-system root itself.
fs::path WithoutTrailingSeparator(fs::path path) {
  while (!path.empty() && !path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// True when the elements of `prefix` (root directory, then names, byte-wise) form a leading run of `whole`'s.
bool HasLeadingElements(const fs::path& whole, const fs::path& prefix) {
  auto w = whole.begin();
  for (auto p = prefix.begin(); p != prefix.end(); ++p) {
    if (p->empty()) continue;  // the trailing separator of "a/b/" is not a name
    if (w == whole.end() || w->native() != p->native()) return false;
    ++w;
  }
  return true;
}

// Containment by text, as the file-path test does it: `candidate` is `root` or lies below it.
bool TextWithin(const std::string& candidate, const std::string& root) {
  if (root.empty() || candidate.compare(0, root.size(), root) != 0) return false;
  return candidate.size() == root.size() || candidate[root.size()] == '/';
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

// One word of a shell command as the shell would pass it on, with the expansions that matter for deciding where
// a destructive command acts: `~` and `$HOME` become the home folder, `$PWD` the working folder. A word whose
// value depends on anything else (other variables, command substitution, `~user`, `$'...'`) cannot be graded.
struct ShellWord {
  std::string text;
  bool resolvable = true;
  bool option = false;  // starts with an unquoted "-"
};

bool IsWordBreak(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\v': case '\f':
    case ';': case '&': case '|': case '(': case ')': case '<': case '>':
      return true;
    default:
      return false;
  }
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

class ShellWordSplitter {
 public:
  ShellWordSplitter(std::string_view command, std::string home, std::string working_folder)
      : command_(command), home_(std::move(home)), working_folder_(std::move(working_folder)) {}

  std::vector<ShellWord> Split() {
    std::vector<ShellWord> words;
    while (pos_ < command_.size()) {
      if (IsWordBreak(command_[pos_])) {
        ++pos_;
        continue;
      }
      words.push_back(ReadWord());
    }
    return words;
  }

 private:
  ShellWord ReadWord() {
    ShellWord word;
    bool started = false;  // whether anything, quoted or not, has been read
    word.option = command_[pos_] == '-';
    while (pos_ < command_.size() && !IsWordBreak(command_[pos_])) {
      const char c = command_[pos_];
      if (c == '\'') {
        const size_t close = command_.find('\'', pos_ + 1);
        const size_t stop = close == std::string_view::npos ? command_.size() : close;
        word.text.append(command_.substr(pos_ + 1, stop - pos_ - 1));
        pos_ = stop == command_.size() ? stop : stop + 1;
      } else if (c == '"') {
        ReadDoubleQuoted(word);
      } else if (c == '\\') {
        if (pos_ + 1 < command_.size()) word.text.push_back(command_[pos_ + 1]);
        pos_ += 2;
      } else if (c == '$') {
        ReadExpansion(word);
      } else if (c == '`') {
        word.resolvable = false;
        ++pos_;
      } else if (c == '~' && !started) {
        ReadTilde(word);
      } else {
        word.text.push_back(c);
        ++pos_;
      }
      started = true;
    }
    return word;
  }

  void ReadDoubleQuoted(ShellWord& word) {
    ++pos_;
    while (pos_ < command_.size() && command_[pos_] != '"') {
      const char c = command_[pos_];
      if (c == '\\' && pos_ + 1 < command_.size() &&
          std::string_view("$`\"\\\n").find(command_[pos_ + 1]) != std::string_view::npos) {
        word.text.push_back(command_[pos_ + 1]);
        pos_ += 2;
      } else if (c == '$') {
        ReadExpansion(word);
      } else if (c == '`') {
        word.resolvable = false;
        ++pos_;
      } else {
        word.text.push_back(c);
        ++pos_;
      }
    }
    if (pos_ < command_.size()) ++pos_;  // closing quote
  }

  void ReadExpansion(ShellWord& word) {
    const std::string_view rest = command_.substr(pos_ + 1);
    if (rest.empty() || (IsWordBreak(rest[0]) && rest[0] != '(') || rest[0] == '"') {  // a plain "$" 
      word.text.push_back('$');
      ++pos_;
      return;
    }
    for (const auto& [name, value] : {std::pair<std::string_view, const std::string*>{"HOME", &home_},
                                      std::pair<std::string_view, const std::string*>{"PWD", &working_folder_}}) {
      const std::string braced = "{" + std::string(name) + "}";
      size_t length = 0;
      if (rest.substr(0, braced.size()) == braced) {
        length = braced.size();
      } else if (rest.substr(0, name.size()) == name && (rest.size() == name.size() || !IsNameChar(rest[name.size()]))) {
        length = name.size();
      }
      if (length == 0) continue;
      if (value->empty()) word.resolvable = false;
      word.text.append(*value);
      pos_ += 1 + length;
      return;
    }
    word.resolvable = false;
    ++pos_;
  }

  void ReadTilde(ShellWord& word) {
    const size_t next = pos_ + 1;
    if (next < command_.size() && !IsWordBreak(command_[next]) && command_[next] != '/') {
      word.resolvable = false;  // ~user, ~+, ~-
      word.text.push_back('~');
    } else if (home_.empty()) {
      word.resolvable = false;
    } else {
      word.text.append(home_);
    }
    ++pos_;
  }

  std::string_view command_;
  std::string home_;
  std::string working_folder_;
  size_t pos_ = 0;
};

}  // namespace

std::string Sandbox::normalize_root_path(const std::string& root) {
  if (auto canonical = WeaklyCanonical(fs::path(root))) return canonical->string();
  return fs::path(root).lexically_normal().string();
}

bool Sandbox::is_forbidden_system_path(const std::string& path) {
  // A search that fails counts as a system folder: it only ever makes the answer stricter.
  return ForbiddenSystemFolder().Search(path, 0) != Expression::Result::kNoMatch;
}

void Sandbox::collect_path_matches(const std::string& command, PathExpression expression,
                                   std::vector<std::string>& paths, std::vector<Span>* recorded,
                                   const std::vector<Span>* excluded) {
  const Expression& re =
      expression == PathExpression::kAbsolute ? AbsolutePathExpression() : RelativePathExpression();
  size_t offset = 0;
  size_t pos = 0;
  size_t end = 0;
  while (offset <= command.size() && re.Search(command, offset, &pos, &end) == Expression::Result::kMatch) {
    offset = end > pos ? end : pos + 1;
    const size_t len = end - pos;
    if (excluded != nullptr) {
      bool overlaps = false;
      for (const auto& [s, e] : *excluded) overlaps = overlaps || (pos < e && s < pos + len);
      if (overlaps) continue;
    }
    std::string token = command.substr(pos, len);
    while (!token.empty() && std::string_view("\"'),.:;]}").find(token.back()) != std::string_view::npos) {
      token.pop_back();
    }
    if (token.empty()) continue;
    if (pos >= 3 && command.compare(pos - 3, 3, "://") == 0) continue;
    if (token[0] == '/' && pos != 0 && command[pos - 1] == ':') continue;
    const bool plainly_path = token[0] == '.' || token[0] == '/' || token[0] == '\\' ||
                              (token.size() > 1 && token[1] == ':');
    if (!plainly_path) {
      const size_t dot = token.find('.');
      const size_t separator = token.find_first_of("/\\");
      if (dot != std::string::npos && (separator == std::string::npos || dot < separator)) continue;
    }
    paths.push_back(std::move(token));
    if (recorded != nullptr) recorded->emplace_back(pos, pos + len);
  }
}

int32_t Sandbox::ClassifyShellCommand(const std::string& command, const std::vector<std::string>& roots,
                                      const std::string& working_folder) {
  const Expression::Result forbidden = SearchTable(ForbiddenPatterns(), command);
  if (forbidden == Expression::Result::kMatch) return kRiskForbidden;
  const Expression::Result high = SearchTable(HighRiskPatterns(), command);
  if (high != Expression::Result::kNoMatch || forbidden == Expression::Result::kError) return kRiskHigh;
  if (SearchTable(DestructivePatterns(), command) == Expression::Result::kNoMatch) return kRiskSafe;
  if (roots.empty()) return kRiskHigh;

  std::vector<fs::path> allowed;
  for (const std::string& root : roots) {
    if (!root.empty()) allowed.push_back(WithoutTrailingSeparator(normalize_root_path(root)));
  }
  const auto inside = [&allowed](const fs::path& candidate) {
    const std::optional<fs::path> canonical = WeaklyCanonical(candidate);
    if (!canonical) return false;
    for (const fs::path& root : allowed) {
      if (HasLeadingElements(*canonical, root)) return true;
    }
    return false;
  };

  // Where the command runs decides what its relative paths and bare words mean; a destructive command run
  // outside every root needs approval even when it names nothing.
  fs::path base = normalize_root_path(roots.front());
  if (!working_folder.empty()) base = normalize_root_path((base / working_folder).string());
  if (!inside(base)) return kRiskHigh;

  std::vector<std::string> tokens;
  std::vector<Span> spans;
  collect_path_matches(command, PathExpression::kAbsolute, tokens, &spans, nullptr);
  collect_path_matches(command, PathExpression::kRelative, tokens, nullptr, &spans);
  for (const std::string& token : tokens) {
    const fs::path written(token);
    if (written.has_root_directory()) {
      if (!inside(written)) return kRiskHigh;
    } else if (!inside((base / written).lexically_normal()) || !inside(base / written)) {
      return kRiskHigh;
    }
  }

  // Words such as "~", "$HOME" or ".." name folders without a slash the expressions above could see.
  std::set<std::string> seen;
  for (const ShellWord& word : ShellWordSplitter(command, HomeFolder(), base.string()).Split()) {
    if (!word.resolvable) return kRiskHigh;
    if (word.option || word.text.empty() || !seen.insert(word.text).second) continue;
    const fs::path candidate = base / word.text;
    if (!inside(candidate) || !inside(candidate.lexically_normal())) return kRiskHigh;
  }
  return kRiskSafe;
}

int32_t Sandbox::ClassifyFilePathRisk(const std::string& path, const std::vector<std::string>& roots,
                                      const std::string& working_folder, fs::path* graded) {
  if (graded != nullptr) graded->clear();
  if (path.empty()) return kRiskHigh;
  fs::path base;
  if (!roots.empty()) {
    base = fs::path(roots.front()).lexically_normal();
  } else {
    std::error_code error;
    base = fs::current_path(error);
  }
  if (!working_folder.empty()) base = (base / working_folder).lexically_normal();

  const fs::path joined = fs::path(path).has_root_directory() ? fs::path(path) : base / path;
  const std::string lexical = joined.lexically_normal().string();
  // What the operation really reaches: links resolved in the existing part of the path as written (so "link/.."
  // means the link target's parent, as the kernel sees it) and after lexical clean-up.
  const std::optional<fs::path> reached = WeaklyCanonical(joined);
  // Resolved once when the two are the same text, so that both tests judge one and the same answer.
  const fs::path normal = joined.lexically_normal();
  const std::optional<fs::path> reached_normal = normal == joined ? reached : WeaklyCanonical(normal);
  if (graded != nullptr && reached_normal) *graded = *reached_normal;

  std::vector<std::string> lexical_roots;
  std::vector<std::string> canonical_roots;
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    lexical_roots.push_back(WithoutTrailingSeparator(fs::path(root).lexically_normal()).string());
    canonical_roots.push_back(WithoutTrailingSeparator(normalize_root_path(root)).string());
  }
  const auto within = [](const std::string& candidate, const std::vector<std::string>& allowed) {
    for (const std::string& root : allowed) {
      if (TextWithin(candidate, root)) return true;
    }
    return false;
  };
  if (within(lexical, lexical_roots) && reached && within(reached->string(), canonical_roots) && reached_normal &&
      within(reached_normal->string(), canonical_roots)) {
    return kRiskSafe;
  }
  if (is_forbidden_system_path(lexical) || (reached && is_forbidden_system_path(reached->string())) ||
      (reached_normal && is_forbidden_system_path(reached_normal->string()))) {
    return kRiskForbidden;
  }
  return kRiskHigh;
}

}  // namespace borvik
