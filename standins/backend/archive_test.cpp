// The runtime archives the stand-in serves from its --archives folder.
#include <filesystem>
#include <fstream>

#include "standin_fixture.h"

namespace dorvane::standin {
namespace {

namespace fs = std::filesystem;

// Runs the server on a temporary tree with two siblings, "served" and "outside". Only the first is
// handed over as the archives folder, so the text in the second must not turn up in an answer.
class ArchiveRouteTest : public testing::StandinTest {
 protected:
  void SetUp() override {
    // The random suffix keeps test runs at the same time from sharing a folder.
    root_ = fs::temp_directory_path() / ("standin-archives-" + RandomHex(6));
    fs::create_directories(root_ / "served/vellomir/binaries/python/x64-linux");
    fs::create_directories(root_ / "outside");
    // Larger than the 64 KiB the route reads at a time, so a correct body proves that several
    // chunks are joined in order.
    Write(root_ / "served/vellomir/binaries/python/x64-linux/3.13.12.zip", std::string(200 * 1024, 'z'));
    Write(root_ / "outside/secret.txt", "not for download");
    // The link's own path lies inside the served folder and holds no dot-dot part, so only
    // resolving the link can reveal that its target is outside.
    fs::create_symlink(root_ / "outside/secret.txt", root_ / "served/link.txt");
    StandinOptions options;
    options.archives_dir = (root_ / "served").string();
    StartServer(options);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the base fixture first, the files it was serving last.
    testing::StandinTest::TearDown();
    fs::remove_all(root_);
  }
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the next step.
  static void Write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
  httplib::Result Get(const std::string& path) { return Client(false)->Get(path); }

  fs::path root_;
};

TEST_F(ArchiveRouteTest, ServesTheFilesOfItsFolderWithTheirLength) {
  auto result = Get("/archives/vellomir/binaries/python/x64-linux/3.13.12.zip");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, std::string(200 * 1024, 'z'));
  EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(200 * 1024));
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/zip");
}

TEST_F(ArchiveRouteTest, NothingOutsideTheFolderAndNoFolderIsServed) {
  // Covers a missing file, a directory, dot-dot parts both plain and percent-encoded, the link,
  // and a double slash that leaves an absolute path.
  for (const char* path : {"/archives/vellomir/binaries/python/x64-linux/missing.zip", "/archives/vellomir",
                           "/archives/../outside/secret.txt", "/archives/vellomir/../../outside/secret.txt",
                           "/archives/link.txt", "/archives/%2e%2e/outside/secret.txt", "/archives//etc/passwd"}) {
    auto result = Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 404) << path;
    EXPECT_EQ(result->body.find("not for download"), std::string::npos) << path;
  }
}

TEST_F(ArchiveRouteTest, WithoutAFolderThereIsNoArchiveRoute) {
  // The archive from SetUp is still on disk, so the 404 comes from the options without a folder
  // and not from a missing file.
  StartServer(StandinOptions{});
  auto result = Get("/archives/vellomir/binaries/python/x64-linux/3.13.12.zip");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);
}

}  // namespace
}  // namespace dorvane::standin
