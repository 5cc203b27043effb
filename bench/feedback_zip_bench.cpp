// Zipping a 200 MB conversation for a feedback report: one transcript of 100 MB and a folder of 200 files of
// 0.5 MB, zipped off the GUI thread as the feedback dialog does it. Reports the wall time and throughput of each
// round, the zip's size, and the longest stall of the GUI thread while it runs (GuiStallWatch), beside the same
// watch over 10 s with nothing running (what the machine's load alone costs). Goal: no stall of 16 ms or more.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include "account/feedback/feedback_log_bundle.h"
#include "app_bench_util.h"
#include "common/off_thread.h"
#include "testing/task_runner.h"

namespace {

using namespace dorvane;

constexpr qint64 kTranscriptBytes = 100LL * 1000 * 1000;
constexpr int kFolderFiles = 200;
constexpr qint64 kFileBytes = 500LL * 1000;
constexpr int kRounds = 3;

// Text-like content (compresses roughly as transcripts do), written in 1 MB chunks.
void writeText(const QString& path, qint64 size, quint32 seed) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  quint32 state = 2463534242u ^ seed;
  for (qint64 written = 0; written < size;) {
    const qint64 length = std::min<qint64>(chunk.size(), size - written);
    for (qint64 i = 0; i < length; ++i) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      chunk[i] = static_cast<char>((state & 0x7) == 0 ? ' ' : ((state & 0xff) == 1 ? '\n' : 'a' + (state >> 8) % 26));
    }
    file.write(chunk.constData(), length);
    written += length;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString transcripts = dir.filePath(QStringLiteral("projects/bench"));
  writeText(transcripts + QStringLiteral("/s1.jsonl"), kTranscriptBytes, 1);
  for (int i = 0; i < kFolderFiles; ++i) {
    writeText(transcripts + QStringLiteral("/s1/part%1/tool-%2.txt").arg(i / 20).arg(i), kFileBytes, 100 + i);
  }
  const double totalMb = (kTranscriptBytes + kFolderFiles * kFileBytes) / 1e6;
  std::printf("conversation: %.1f MB in %d files\n", totalMb, kFolderFiles + 1);

  bench::GuiStallWatch watch;
  {
    watch.start();
    QElapsedTimer idle;
    idle.start();
    bench::runUntil([&] { return idle.elapsed() >= 10000; }, std::chrono::seconds(20));
    std::printf("longest GUI stall with nothing running: %.1f ms\n", watch.stop());
  }

  const QString tempRoot = dir.filePath(QStringLiteral("tmp"));
  QDir().mkpath(tempRoot);
  double worstStall = 0;
  for (int round = 0; round < kRounds; ++round) {
    const FeedbackLogBundleRequest request{
        .transcriptFolder = transcripts, .sessionId = QStringLiteral("s1"), .tempRoot = tempRoot, .nowMs = round};
    auto zip = [request] { return makeFeedbackLogBundle(request); };
    QElapsedTimer wall;
    wall.start();
    watch.start();
    testing::RunningTask<std::shared_ptr<FeedbackLogBundle>> running(runOffThread(std::move(zip)));
    bench::runUntil([&] { return running.finished(); }, std::chrono::minutes(10));
    const double stall = watch.stop();
    const double ms = wall.nsecsElapsed() / 1e6;
    const auto& made = running.outcome();
    if (!made.finished || made.failed() || !*made.result) {
      std::fprintf(stderr, "zip failed: %s\n", made.errorText().c_str());
      return 1;
    }
    const std::shared_ptr<FeedbackLogBundle>& bundle = *made.result;
    const qint64 zipBytes = QFileInfo(bundle->zipPath()).size();
    bundle->remove();
    worstStall = std::max(worstStall, stall);
    std::printf("  round %d: %7.1f ms, %6.1f MB/s, zip %.1f MB, longest GUI stall %.1f ms\n", round + 1, ms,
                totalMb / (ms / 1000), zipBytes / 1e6, stall);
  }
  std::printf("longest GUI stall over all rounds: %.1f ms (goal < 16 ms): %s\n", worstStall,
              worstStall < 16 ? "met" : "MISSED");
  std::printf("temporary folder left empty: %s\n", QDir(tempRoot).isEmpty() ? "yes" : "NO");
  return 0;
}
