// Zipping a 200 MB conversation for a feedback report: one transcript of 100 MB and a folder of 200 files of
// 0.5 MB, zipped off the GUI thread as the feedback dialog does it. Reports the wall time and throughput of each
// round, the zip's size, and the longest stall of the GUI thread while it runs, measured as the lateness of a 1 ms
// repeating timer. Goal: no stall of 16 ms or more.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "account/feedback/feedback_log_bundle.h"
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

  const QString tempRoot = dir.filePath(QStringLiteral("tmp"));
  QDir().mkpath(tempRoot);
  qint64 worstStall = 0;
  for (int round = 0; round < kRounds; ++round) {
    qint64 longestStallMs = 0;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] { longestStallMs = std::max(longestStallMs, sinceTick.restart() - 1); });
    const FeedbackLogBundleRequest request{
        .transcriptFolder = transcripts, .sessionId = QStringLiteral("s1"), .tempRoot = tempRoot, .nowMs = round};
    auto zip = [request] { return makeFeedbackLogBundle(request); };
    QElapsedTimer wall;
    wall.start();
    sinceTick.start();
    tick.start();
    const auto made = testing::runTask(runOffThread(std::move(zip)), std::chrono::minutes(10));
    tick.stop();
    const double ms = wall.nsecsElapsed() / 1e6;
    if (made.failed() || !made.value()) {
      std::fprintf(stderr, "zip failed: %s\n", made.errorText().c_str());
      return 1;
    }
    const qint64 zipBytes = QFileInfo(made.value()->zipPath()).size();
    made.value()->remove();
    worstStall = std::max(worstStall, longestStallMs);
    std::printf("  round %d: %7.1f ms, %6.1f MB/s, zip %.1f MB, longest GUI stall %lld ms\n", round + 1, ms,
                totalMb / (ms / 1000), zipBytes / 1e6, static_cast<long long>(longestStallMs));
  }
  std::printf("longest GUI stall over all rounds: %lld ms (goal < 16 ms): %s\n", static_cast<long long>(worstStall),
              worstStall < 16 ? "met" : "MISSED");
  std::printf("temporary folder left empty: %s\n", QDir(tempRoot).isEmpty() ? "yes" : "NO");
  return 0;
}
