#include "base/json_text.h"

#include <memory>

namespace borvik {

namespace {

using nlohmann::json;
using Serializer = nlohmann::detail::serializer<json>;

// Counts what the serializer writes and keeps none of it.
class CountingOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  void write_character(char) override { ++size_; }
  void write_characters(const char*, std::size_t length) override { size_ += length; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

void Write(nlohmann::detail::output_adapter_t<char> output, const json& value, json::error_handler_t handler) {
  Serializer serializer(std::move(output), ' ', handler);
  serializer.dump(value, false, false, 0);
}

}  // namespace

std::size_t JsonTextSize(const json& value, json::error_handler_t handler) {
  auto counter = std::make_shared<CountingOutput>();
  Write(counter, value, handler);
  return counter->size();
}

std::string JsonText(const json& value, json::error_handler_t handler) {
  std::string text;
  AppendJsonText(text, value, handler);
  return text;
}

void AppendJsonText(std::string& out, const json& value, json::error_handler_t handler, std::size_t trailing) {
  out.reserve(out.size() + JsonTextSize(value, handler) + trailing);
  Write(nlohmann::detail::output_adapter<char, std::string>(out), value, handler);
}

}  // namespace borvik
