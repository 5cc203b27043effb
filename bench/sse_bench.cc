// The streamed-answer parser on a 5 MB chat-completions SSE body, against a plain line split of the same
// bytes (the floor: what reading the lines costs before any event is understood). Both are fed in 16 KiB
// blocks, the size libcurl hands to its write callback. Reported: bytes/s, and per-delta time (the inverse of
// the "deltas" rate).
//
// Then one line that never ends (200 MB; 50 and 100 MB to show the growth), as a broken or hostile server may send
// it, against a plain newline scan (memchr) of the same blocks: a line that cannot be an event ("data: " and
// filler), read at the speed of the scan, and one that must be kept whole because it may still become one
// ("data: {" and filler), whose floor is the scan plus keeping the bytes (BM_NewlineScanKeepingTheLine). Reading
// stays linear in the bytes, never growing with the square of the line.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "providers/sse_parser.h"

namespace {

constexpr size_t kBodyBytes = 5 * 1024 * 1024;
constexpr size_t kBlockBytes = 16 * 1024;

struct RecordedStream {
  std::string body;
  int64_t deltas = 0;  // data events that carry a delta (text, reasoning or a tool-call fragment)
};

// One chunk in the shape a chat-completions service sends, with the usual envelope around the delta.
std::string Event(const nlohmann::json& delta) {
  nlohmann::json chunk = {{"id", "chatcmpl-9f2c4e1a7b3d4c8e9a0b1c2d3e4f5a6b"},
                          {"object", "chat.completion.chunk"},
                          {"created", 1718000000},
                          {"model", "gpt-4o-2024-08-06"},
                          {"system_fingerprint", "fp_4a1b2c3d4e"},
                          {"choices", nlohmann::json::array({{{"index", 0},
                                                              {"delta", delta},
                                                              {"logprobs", nullptr},
                                                              {"finish_reason", nullptr}}})}};
  return "data: " + chunk.dump() + "\n\n";
}

// A reply of reasoning, text (some of it non-ASCII) and tool calls whose arguments arrive in many fragments,
// with keep-alive comments in between, generated from a fixed seed so every run parses the same bytes.
RecordedStream Record() {
  static const char* const kWords[] = {"the",     " contract", " clause",  " shall",  " be",       " void",
                                       " unless", " signed",   " by",      " both",   " parties",  ".",
                                       " Der",    " Vertrag",  " ist",     " gültig", " — ",       " délai",
                                       " 期限",   "\n\n",      " section", " 4.2",    " (b)",      ","};
  std::mt19937 random(20240611);
  RecordedStream stream;
  stream.body.reserve(kBodyBytes + 4096);
  int call = 0;
  while (stream.body.size() < kBodyBytes) {
    const unsigned kind = random() % 20;
    if (kind < 8) {
      stream.body += Event({{"reasoning_content", kWords[random() % std::size(kWords)]}});
      ++stream.deltas;
    } else if (kind < 18) {
      stream.body += Event({{"content", kWords[random() % std::size(kWords)]}});
      ++stream.deltas;
    } else if (kind < 19) {
      stream.body += ": keep-alive\n\n";
    } else {
      // One tool call: id and name first, then its arguments in 40 fragments; every eighth call closes a
      // "tool_calls" turn, as a reply with several calls would.
      const std::string id = "call_" + std::to_string(call);
      const int index = call % 8;
      stream.body += Event({{"tool_calls", {{{"index", index}, {"id", id}, {"type", "function"},
                                             {"function", {{"name", "Edit"}, {"arguments", ""}}}}}}});
      std::string arguments = R"({"file_path":"contracts/lease.md","old_string":")";
      for (int i = 0; i < 30; ++i) arguments += kWords[random() % std::size(kWords)];
      arguments += R"(","new_string":"revised"})";
      const size_t step = arguments.size() / 40 + 1;
      for (size_t at = 0; at < arguments.size();) {
        size_t end = std::min(at + step, arguments.size());
        while (end < arguments.size() && (static_cast<unsigned char>(arguments[end]) & 0xC0) == 0x80) ++end;
        const std::string fragment = arguments.substr(at, end - at);
        stream.body += Event({{"tool_calls", {{{"index", index}, {"function", {{"arguments", fragment}}}}}}});
        ++stream.deltas;
        at = end;
      }
      if (index == 7) {
        nlohmann::json finish = nlohmann::json::parse(Event(nlohmann::json::object()).substr(6));
        finish["choices"][0]["finish_reason"] = "tool_calls";
        stream.body += "data: " + finish.dump() + "\n\n";
      }
      ++call;
    }
  }
  stream.body += "data: " + nlohmann::json({{"choices", nlohmann::json::array()},
                                            {"usage", {{"prompt_tokens", 1200}, {"completion_tokens", 900},
                                                       {"total_tokens", 2100}}}})
                                .dump() +
                 "\n\ndata: [DONE]\n\n";
  return stream;
}

const RecordedStream& Stream() {
  static const RecordedStream stream = Record();
  return stream;
}

void Report(benchmark::State& state, const RecordedStream& stream) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.body.size()));
  state.counters["deltas"] = benchmark::Counter(static_cast<double>(stream.deltas),
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["per_delta"] = benchmark::Counter(static_cast<double>(stream.deltas),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// The full parser: lines, events, JSON, chunks handed to a callback.
void BM_StreamParser(benchmark::State& state) {
  const RecordedStream& stream = Stream();
  const std::string_view body = stream.body;
  int64_t chunks = 0;
  size_t text_bytes = 0;
  for (auto _ : state) {
    borvik::StreamContext context;
    context.on_chunk = [&](const borvik::ChatCompletionResponse& chunk) {
      ++chunks;
      text_bytes += chunk.content.size() + chunk.reasoning.size() + chunk.tool_calls.size();
    };
    for (size_t at = 0; at < body.size(); at += kBlockBytes) {
      if (!context.Consume(body.substr(at, kBlockBytes))) state.SkipWithError("parser failed");
    }
    if (!context.done) state.SkipWithError("end marker not reached");
    benchmark::DoNotOptimize(text_bytes);
  }
  Report(state, stream);
}
BENCHMARK(BM_StreamParser)->Unit(benchmark::kMillisecond);

// The floor: the same blocks split into lines (a left-over partial line carried to the next block), nothing
// else.
void BM_PlainLineSplit(benchmark::State& state) {
  const RecordedStream& stream = Stream();
  const std::string_view body = stream.body;
  for (auto _ : state) {
    std::string carry;
    size_t lines = 0;
    size_t line_bytes = 0;
    for (size_t at = 0; at < body.size(); at += kBlockBytes) {
      const std::string_view block = body.substr(at, kBlockBytes);
      const bool direct = carry.empty();
      if (!direct) carry.append(block);
      const std::string_view data = direct ? block : std::string_view(carry);
      size_t start = 0;
      while (const void* newline = std::memchr(data.data() + start, '\n', data.size() - start)) {
        const size_t end = static_cast<size_t>(static_cast<const char*>(newline) - data.data());
        ++lines;
        line_bytes += end - start;
        start = end + 1;
      }
      if (direct) {
        carry.assign(block.substr(start));
      } else {
        carry.erase(0, start);
      }
    }
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(line_bytes);
  }
  Report(state, stream);
}
BENCHMARK(BM_PlainLineSplit)->Unit(benchmark::kMillisecond);

// One unterminated line of `megabytes` MB that starts with `head`.
std::string_view LongLine(std::string_view head, int64_t megabytes) {
  static std::string line;
  line.assign(head);
  line.resize(static_cast<size_t>(megabytes) * 1024 * 1024, 'x');
  return line;
}

// state.range(0) picks the line: 0 cannot be an event ("data: " and filler), 1 may still be one ("data: {" and
// filler); state.range(1) is its size in MB.
std::string_view LongLineOf(const benchmark::State& state) {
  return LongLine(state.range(0) == 0 ? "data: " : "data: {", state.range(1));
}

void ReportLongLine(benchmark::State& state, std::string_view line) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}

void LongLineArguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({0, 200})->Args({1, 50})->Args({1, 100})->Args({1, 200});
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The parser on the unterminated line, fed in 16 KiB blocks.
void BM_StreamParserUnterminatedLine(benchmark::State& state) {
  const std::string_view body = LongLineOf(state);
  for (auto _ : state) {
    borvik::StreamContext context;
    for (size_t at = 0; at < body.size(); at += kBlockBytes) {
      if (!context.Consume(body.substr(at, kBlockBytes))) state.SkipWithError("parser failed");
    }
    if (context.delivered) state.SkipWithError("an unterminated line gave a chunk");
  }
  ReportLongLine(state, body);
}
BENCHMARK(BM_StreamParserUnterminatedLine)->Apply(LongLineArguments);

// The floor: every block of the same line searched for a line feed once, nothing kept.
void BM_NewlineScan(benchmark::State& state) {
  const std::string_view body = LongLineOf(state);
  for (auto _ : state) {
    size_t newlines = 0;
    for (size_t at = 0; at < body.size(); at += kBlockBytes) {
      const std::string_view block = body.substr(at, kBlockBytes);
      if (std::memchr(block.data(), '\n', block.size()) != nullptr) ++newlines;
    }
    benchmark::DoNotOptimize(newlines);
  }
  ReportLongLine(state, body);
}
BENCHMARK(BM_NewlineScan)->Apply(LongLineArguments);

// The floor of a reader that must keep a line that may still be an event: each block searched once and
// appended to the line's bytes, in fresh memory as a new stream's would be.
void BM_NewlineScanKeepingTheLine(benchmark::State& state) {
  const std::string_view body = LongLineOf(state);
  for (auto _ : state) {
    std::string kept;
    size_t newlines = 0;
    for (size_t at = 0; at < body.size(); at += kBlockBytes) {
      const std::string_view block = body.substr(at, kBlockBytes);
      if (std::memchr(block.data(), '\n', block.size()) != nullptr) ++newlines;
      kept.append(block);
    }
    benchmark::DoNotOptimize(newlines);
    benchmark::DoNotOptimize(kept.data());
  }
  ReportLongLine(state, body);
}
BENCHMARK(BM_NewlineScanKeepingTheLine)->Apply(LongLineArguments);

}  // namespace

BENCHMARK_MAIN();
