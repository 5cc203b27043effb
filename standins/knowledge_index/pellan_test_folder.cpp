/*
 * Builds a scratch folder under the system's temporary path, fills it with plain files or small
 * zip-packed Word documents, and deletes the whole tree on destruction. The constructor sets
 * path_, which the writers and the destructor then use. writeWordDocument only assembles markup
 * and hands it to writeWordDocumentXml, which does the packing.
 */
#include "pellan_test_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Removes the folder with everything in it, however deep (a path stops at PATH_MAX): each folder is emptied
// through a descriptor of its own, going down into a sub-folder and back up through "..". A sub-folder that cannot
// be emptied is left.
void removeDeepFolder(const fs::path& folder) {
  struct Level {
    std::string name;            // of the folder gone down into
    std::set<std::string> kept;  // its sub-folders that could not be emptied
  };
  // The bottom entry stands for the top folder and has no name; each descent pushes one entry, so
  // levels.back() describes the folder open in fd.
  std::vector<Level> levels{{}};
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  while (fd >= 0) {
    std::string down;
    // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and fd
    // stays usable for the calls below.
    if (DIR* entries = ::fdopendir(::fcntl(fd, F_DUPFD_CLOEXEC, 0))) {
      while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        // Names in kept are passed over; otherwise a folder that cannot be emptied would be chosen
        // again on each listing and the loop would not end.
        if (name == "." || name == ".." || levels.back().kept.count(name)) continue;
        if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
        ::fchmodat(fd, name.c_str(), 0700, 0);  // a folder the test locked
        // An empty sub-folder goes at once. Only the first one that resists is remembered, and the
        // others wait until this folder is listed again after the return from it.
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && down.empty()) down = name;
      }
      ::closedir(entries);
    }
    if (!down.empty()) {
      const int next = ::openat(fd, down.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next >= 0) {
        ::close(fd);
        fd = next;
        levels.push_back({down, {}});
      } else {
        levels.back().kept.insert(down);
      }
      continue;
    }
    // At the top folder the climb stops, since ".." would lead outside the tree.
    if (levels.size() == 1) break;
    const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = up;
    // The name is taken out before pop_back destroys its entry; after the pop, levels.back() is
    // the parent, where a failed removal is recorded.
    const std::string name = std::move(levels.back().name);
    levels.pop_back();
    if (fd >= 0 && ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) levels.back().kept.insert(name);
  }
  if (fd >= 0) ::close(fd);
  ::rmdir(folder.c_str());
}

}  // namespace

PellanTestFolder::PellanTestFolder() {
  std::string pattern = (fs::temp_directory_path() / "pellan-test-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so pattern holds the real path only after this
  // call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

PellanTestFolder::~PellanTestFolder() { removeDeepFolder(path_); }

void PellanTestFolder::write(const std::string& relativePath, const std::string& content) const {
  // The path must be relative: joining an absolute one would discard path_ and write elsewhere.
  const fs::path file = path_ / relativePath;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

void PellanTestFolder::writeWordDocument(const std::string& relativePath,
                                         const std::vector<std::string>& paragraphs) const {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  // Paragraphs are inserted as markup, so a caller wanting a literal "&" passes "&amp;".
  for (const std::string& paragraph : paragraphs) {
    xml += "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:t xml:space=\"preserve\">" + paragraph +
           "</w:t></w:r></w:p>";
  }
  xml += "</w:body></w:document>";
  writeWordDocumentXml(relativePath, xml);
}

void PellanTestFolder::writeWordDocumentXml(const std::string& relativePath, const std::string& xml) const {
  const fs::path file = path_ / relativePath;
  fs::create_directories(file.parent_path());
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  const std::string types = "<?xml version=\"1.0\"?><Types/>";
  for (const auto& [name, text] : {std::pair<const char*, const std::string*>{"[Content_Types].xml", &types},
                                   std::pair<const char*, const std::string*>{"word/document.xml", &xml}}) {
    // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close, so
    // types and xml must outlive that call.
    zip_source_t* source = zip_source_buffer(archive, text->data(), text->size(), 0);
    // A successful add takes over the source; after a failed one it is still ours to free.
    if (!source || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}
