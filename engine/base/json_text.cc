#include "base/json_text.h"

#include <string_view>

#include "base/string_util.h"

namespace borvik {

namespace {

using nlohmann::json;
using Serializer = nlohmann::detail::serializer<json>;

// Writes what the serializer writes for a compact dump, or only counts it when `out` is null. Strings of valid
// UTF-8 are escaped here in bulk runs, where the serializer decodes them byte by byte (a written file of tens of
// megabytes took seconds); the serializer itself writes every other scalar and every string that is not valid
// UTF-8, so numbers and the error handler's ways stay its own.
class Writer {
 public:
  Writer(std::string* out, json::error_handler_t handler)
      : out_(out), serializer_(nlohmann::detail::output_adapter<char, std::string>(scratch_), ' ', handler) {}

  void Value(const json& value) {
    switch (value.type()) {
      case json::value_t::object: {
        Put('{');
        bool first = true;
        for (const auto& [key, member] : value.items()) {
          if (!first) Put(',');
          first = false;
          if (IsValidUtf8(key)) {
            String(key);
          } else {
            Serialized(json(key));
          }
          Put(':');
          Value(member);
        }
        Put('}');
        return;
      }
      case json::value_t::array: {
        Put('[');
        bool first = true;
        for (const json& element : value) {
          if (!first) Put(',');
          first = false;
          Value(element);
        }
        Put(']');
        return;
      }
      case json::value_t::string:
        if (IsValidUtf8(value.get_ref<const std::string&>())) {
          String(value.get_ref<const std::string&>());
          return;
        }
        break;
      default:
        break;
    }
    Serialized(value);
  }

  std::size_t size() const { return size_; }

 private:
  void Put(char c) {
    ++size_;
    if (out_ != nullptr) out_->push_back(c);
  }
  void Put(std::string_view text) {
    size_ += text.size();
    if (out_ != nullptr) out_->append(text);
  }

  void Serialized(const json& value) {
    scratch_.clear();
    serializer_.dump(value, false, false, 0);
    Put(scratch_);
  }

  // Quoted, with '"', '\\' and the control characters escaped as the serializer escapes them.
  void String(std::string_view text) {
    Put('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      Put(text.substr(start, i - start));
      start = i + 1;
      switch (c) {
        case '"': Put("\\\""); break;
        case '\\': Put("\\\\"); break;
        case '\b': Put("\\b"); break;
        case '\f': Put("\\f"); break;
        case '\n': Put("\\n"); break;
        case '\r': Put("\\r"); break;
        case '\t': Put("\\t"); break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          Put(std::string_view(escaped, sizeof escaped));
        }
      }
    }
    Put(text.substr(start));
    Put('"');
  }

  std::string* out_;
  std::size_t size_ = 0;
  std::string scratch_;
  Serializer serializer_;
};

}  // namespace

std::size_t JsonTextSize(const json& value, json::error_handler_t handler) {
  Writer counter(nullptr, handler);
  counter.Value(value);
  return counter.size();
}

std::string JsonText(const json& value, json::error_handler_t handler) {
  std::string text;
  AppendJsonText(text, value, handler);
  return text;
}

void AppendJsonText(std::string& out, const json& value, json::error_handler_t handler, std::size_t trailing) {
  out.reserve(out.size() + JsonTextSize(value, handler) + trailing);
  Writer(&out, handler).Value(value);
}

}  // namespace borvik
