#include "base/json_parse.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/string_util.h"

namespace borvik {

bool JsonNestingWithin(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

namespace {

// Builds the value as the library's own parser does, except that each string is moved out of the reader's
// buffer instead of copied: a string of many megabytes (a file a model writes) is then held once, not twice, by
// the time the value is built.
class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ValueBuilder(bool allow_exceptions) : allow_exceptions_(allow_exceptions) {}

  bool null() override { return Add(nullptr); }
  bool boolean(bool value) override { return Add(value); }
  bool number_integer(number_integer_t value) override { return Add(value); }
  bool number_unsigned(number_unsigned_t value) override { return Add(value); }
  bool number_float(number_float_t value, const string_t& /*text*/) override { return Add(value); }
  bool string(string_t& value) override { return Add(std::move(value)); }
  bool binary(binary_t& value) override { return Add(std::move(value)); }
  bool start_object(std::size_t /*elements*/) override { return Open(nlohmann::json::object()); }
  bool start_array(std::size_t /*elements*/) override { return Open(nlohmann::json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& value) override {
    member_ = &(*open_.back())[std::move(value)];
    return true;
  }
  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) override {
    if (!allow_exceptions_) return false;
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error)) throw *parse;
    throw nlohmann::json::parse_error::create(101, position, error.what(), nullptr);
  }

  nlohmann::json Take() { return std::move(root_); }

 private:
  nlohmann::json* Place() {
    if (open_.empty()) return &root_;
    nlohmann::json& parent = *open_.back();
    if (parent.is_array()) return &parent.emplace_back();
    return member_;
  }
  template <typename Value>
  bool Add(Value&& value) {
    *Place() = std::forward<Value>(value);
    return true;
  }
  bool Open(nlohmann::json empty) {
    nlohmann::json* placed = Place();
    *placed = std::move(empty);
    open_.push_back(placed);
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  bool allow_exceptions_;
  nlohmann::json root_;
  std::vector<nlohmann::json*> open_;  // the arrays and objects being filled, outermost first
  nlohmann::json* member_ = nullptr;   // where the value of the last key read goes
};

// Reads the common shape of a document (whole numbers, strings of valid UTF-8 with the usual escapes) with bulk
// copies of plain runs, where the library's reader takes a string byte by byte: a stored line holding a file of
// tens of megabytes then reads in a fraction of the time. It gives the builder the events the library's reader
// would; anything else (fractions and exponents, surrogate escapes, control characters, invalid UTF-8, any error)
// makes it give up, and the library's reader then reads the text again, with the library's own errors.
class PlainReader {
 public:
  PlainReader(std::string_view text, ValueBuilder& builder) : text_(text), builder_(builder) {}

  bool Read() {
    SkipSpace();
    if (!Value()) return false;
    SkipSpace();
    return at_ == text_.size();
  }

 private:
  bool Value() {
    if (at_ == text_.size()) return false;
    switch (text_[at_]) {
      case '{': return Object();
      case '[': return Array();
      case '"': {
        std::string value;
        return String(value) && builder_.string(value);
      }
      case 't': return Word("true") && builder_.boolean(true);
      case 'f': return Word("false") && builder_.boolean(false);
      case 'n': return Word("null") && builder_.null();
      default: return Number();
    }
  }

  bool Object() {
    ++at_;
    builder_.start_object(static_cast<std::size_t>(-1));
    SkipSpace();
    if (Next('}')) return builder_.end_object();
    while (true) {
      std::string key;
      if (at_ == text_.size() || text_[at_] != '"' || !String(key)) return false;
      builder_.key(key);
      SkipSpace();
      if (!Next(':')) return false;
      SkipSpace();
      if (!Value()) return false;
      SkipSpace();
      if (Next('}')) return builder_.end_object();
      if (!Next(',')) return false;
      SkipSpace();
    }
  }

  bool Array() {
    ++at_;
    builder_.start_array(static_cast<std::size_t>(-1));
    SkipSpace();
    if (Next(']')) return builder_.end_array();
    while (true) {
      if (!Value()) return false;
      SkipSpace();
      if (Next(']')) return builder_.end_array();
      if (!Next(',')) return false;
      SkipSpace();
    }
  }

  // At the opening quote.
  bool String(std::string& out) {
    ++at_;
    // Room for the string at once: grown by doubling, one of many megabytes was copied over and over.
    out.reserve(QuotedLength());
    while (at_ < text_.size()) {
      const std::size_t start = at_;
      while (at_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[at_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++at_;
      }
      const std::string_view run = text_.substr(start, at_ - start);
      // Every byte of a multi-byte sequence is at least 0x80, so checking the run checks its sequences whole.
      if (!IsValidUtf8(run)) return false;
      out.append(run);
      if (at_ == text_.size()) return false;
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\' || at_ == text_.size()) return false;
      switch (text_[at_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
          if (!Escaped(out)) return false;
          break;
        default: return false;
      }
    }
    return false;
  }

  // The bytes from here to the closing quote (or to the end), which no string read from them exceeds.
  std::size_t QuotedLength() const {
    std::size_t end = at_;
    while (true) {
      end = text_.find('"', end);
      if (end == std::string_view::npos) return text_.size() - at_;
      std::size_t backslashes = 0;
      while (end - backslashes > at_ && text_[end - backslashes - 1] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return end - at_;
      ++end;
    }
  }

  // The four hex digits after "\u", outside the surrogates, as UTF-8.
  bool Escaped(std::string& out) {
    if (text_.size() - at_ < 4) return false;
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
  }

  // A whole number of at most 18 digits, which fits either kind the library's reader gives.
  bool Number() {
    const bool negative = Next('-');
    const std::size_t start = at_;
    uint64_t value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + static_cast<uint64_t>(text_[at_] - '0');
      ++at_;
    }
    const std::size_t digits = at_ - start;
    if (digits == 0 || digits > 18 || (digits > 1 && text_[start] == '0')) return false;
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
    if (negative) return builder_.number_integer(-static_cast<int64_t>(value));
    return builder_.number_unsigned(value);
  }

  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool Next(char c) {
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  std::string_view text_;
  ValueBuilder& builder_;
  std::size_t at_ = 0;
};

}  // namespace

nlohmann::json ParseJson(std::string_view text, bool allow_exceptions, std::size_t max_depth) {
  if (!JsonNestingWithin(text, max_depth)) {
    if (!allow_exceptions) return nlohmann::json(nlohmann::json::value_t::discarded);
    throw nlohmann::json::parse_error::create(
        101, 0, "document nested deeper than " + std::to_string(max_depth) + " levels", nullptr);
  }
  {
    ValueBuilder plain(allow_exceptions);
    if (PlainReader(text, plain).Read()) return plain.Take();
  }
  ValueBuilder builder(allow_exceptions);
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return builder.Take();
}

namespace {

// Keeps the scalar members of the outermost object; the parser's own walk keeps no stack of values, so any depth
// costs no more than its bytes.
class TopLevelReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return Scalar(nullptr); }
  bool boolean(bool value) override { return Scalar(value); }
  bool number_integer(number_integer_t value) override { return Scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return Scalar(value); }
  bool number_float(number_float_t value, const string_t& /*text*/) override { return Scalar(value); }
  bool string(string_t& value) override { return Scalar(std::move(value)); }
  bool binary(binary_t& /*value*/) override { return Scalar(nullptr); }
  bool start_object(std::size_t /*elements*/) override { return Open(true); }
  bool start_array(std::size_t /*elements*/) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& value) override {
    if (depth_ == 1) key_ = std::move(value);
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

  std::optional<nlohmann::json> Take() { return is_object_ ? std::optional(std::move(members_)) : std::nullopt; }

 private:
  template <typename Value>
  bool Scalar(Value&& value) {
    if (depth_ == 0) return false;  // a document that is a bare scalar
    if (depth_ == 1) members_[key_] = std::forward<Value>(value);
    return true;
  }
  bool Open(bool object) {
    if (depth_ == 0) {
      if (!object) return false;
      is_object_ = true;
    } else if (depth_ == 1) {
      members_[key_] = nullptr;
    }
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool is_object_ = false;
  std::string key_;
  nlohmann::json members_ = nlohmann::json::object();
};

// The value of the four hex digits at `at`, or -1.
int HexQuad(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<nlohmann::json> ParseJsonTopLevel(std::string_view text) {
  TopLevelReader reader;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  return reader.Take();
}

std::optional<std::string> WithLoneSurrogatesReplaced(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // text before this is in `out` already
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;  // a two-character escape such as \\ or \"
      continue;
    }
    const int unit = HexQuad(text, i + 2);
    if (unit < 0) {
      ++i;
      continue;
    }
    const bool paired = IsHighSurrogate(unit) && i + 12 <= text.size() && text[i + 6] == '\\' &&
                        text[i + 7] == 'u' && IsLowSurrogate(HexQuad(text, i + 8));
    if (paired) {
      i += 11;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      if (!out) out.emplace().reserve(text.size());
      out->append(text.substr(copied, i - copied));
      out->append("\\ufffd");
      copied = i + 6;
      i += 5;
    } else {
      i += 5;
    }
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace borvik
