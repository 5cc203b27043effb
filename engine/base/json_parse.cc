#include "base/json_parse.h"

#include <string>
#include <utility>
#include <vector>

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

}  // namespace

nlohmann::json ParseJson(std::string_view text, bool allow_exceptions, std::size_t max_depth) {
  if (!JsonNestingWithin(text, max_depth)) {
    if (!allow_exceptions) return nlohmann::json(nlohmann::json::value_t::discarded);
    throw nlohmann::json::parse_error::create(
        101, 0, "document nested deeper than " + std::to_string(max_depth) + " levels", nullptr);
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
