// Transcript throughput: appending messages, loading a history back, and, as the floor, reading and parsing
// the same JSONL file line by line with nothing else.
#include "bench_util.h"
#include "model/message_store.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using borvik::AssistantMessage;
using borvik::ContentBlock;
using borvik::Message;
using borvik::MessageStore;
using borvik::UserMessage;
using borvik::bench::NullLogger;

// A multiple of four, so the transcript ends on a whole turn, with 2500 messages of each kind that
// MakeMessage builds.
constexpr int kMessages = 10000;
const std::string kSession = "bench-session";

// A turn-shaped mix: prompt, assistant text with a tool call (two lines), tool result, assistant answer.
std::shared_ptr<Message> MakeMessage(int i) {
  // Filled on the first call and kept, so later calls do not build the long texts again.
  static const std::string prompt(200, 'p');
  static const std::string result(1000, 'r');
  static const std::string answer(400, 'a');
  // The index alone picks the kind, so the same index gives the same content in all three
  // benchmarks.
  switch (i % 4) {
    case 0:
      return std::make_shared<UserMessage>(prompt);
    case 1: {
      auto message = std::make_shared<AssistantMessage>(std::vector<ContentBlock>{
          borvik::TextBlock{"Let me read the file."},
          borvik::ToolUseBlock{"call_" + std::to_string(i), "Read", {{"file_path", "/case/brief.txt"}, {"limit", 200}}}});
      message->model = "model-x";
      message->usage = borvik::TokenUsage{1200, 80, 1280, 1000};
      return message;
    }
    case 2:
      // Points back at the tool call of the index before: message 6 carries the result for
      // "call_5", which message 5 issued.
      return std::make_shared<UserMessage>("call_" + std::to_string(i - 1), result, false);
    default:
      return std::make_shared<AssistantMessage>(answer);
  }
}

// Appends in index order, which puts each tool result straight after its call.
void FillTranscript(MessageStore& store) {
  for (int i = 0; i < kMessages; ++i) store.AppendMessage(kSession, MakeMessage(i));
}

// Each iteration gets a new directory and store, so appending starts from an empty transcript;
// building the messages stays outside the clock.
void BM_AppendMessages(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    borvik::bench::ScratchDir dir("transcript_bench_");
    MessageStore store(dir.path(), NullLogger());
    std::vector<std::shared_ptr<Message>> messages;
    for (int i = 0; i < kMessages; ++i) messages.push_back(MakeMessage(i));
    state.ResumeTiming();
    for (const auto& message : messages) store.AppendMessage(kSession, message);
    state.PauseTiming();
    // Drops the vector's references while the clock is stopped, so releasing them is not counted
    // as appending.
    messages.clear();
    state.ResumeTiming();
  }
  // The total over all iterations, which kIsRate divides by the elapsed time: 3 iterations taking
  // 1.5 s give 30000 / 1.5 = 20000 per second.
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(kMessages) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppendMessages)->Unit(benchmark::kMillisecond);

void BM_LoadHistory(benchmark::State& state) {
  borvik::bench::ScratchDir dir("transcript_bench_");
  MessageStore store(dir.path(), NullLogger());
  FillTranscript(store);
  std::size_t entries = 0;
  for (auto _ : state) {
    auto history = store.GetHistory(kSession, 0);
    // Overwritten on each pass, so the counter shows the size of one load and not a sum.
    entries = history.size();
    benchmark::DoNotOptimize(history);
  }
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(kMessages) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond);

// The floor: the same file read with getline and parsed line by line, no messages built.
void BM_ParseJsonlFloor(benchmark::State& state) {
  borvik::bench::ScratchDir dir("transcript_bench_");
  MessageStore store(dir.path(), NullLogger());
  FillTranscript(store);
  const std::filesystem::path path = store.TranscriptPath(kSession);
  std::size_t lines = 0;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    // Starts again for each pass, so the reported count is that of one read of the file.
    lines = 0;
    for (std::string line; std::getline(in, line);) {
      // An empty string is not valid JSON, and parse would throw on it.
      if (line.empty()) continue;
      auto value = nlohmann::json::parse(line);
      benchmark::DoNotOptimize(value);
      ++lines;
    }
  }
  // Counts messages and not lines, though a message may take two, so the rate compares directly
  // with BM_LoadHistory.
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(kMessages) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ParseJsonlFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
