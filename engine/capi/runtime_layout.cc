#include "capi/runtime_layout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/private_files.h"
#include "capi/identity_templates.h"

namespace borvik::sdk {

namespace {

void Out(const std::string& line) { std::cout << line << std::endl; }
void Err(const std::string& line) { std::cerr << line << std::endl; }

// The path in double quotes, inner quotes and backslashes escaped, as a reader can copy it back.
std::string Quoted(const std::filesystem::path& path) {
  std::string quoted = "\"";
  for (char c : path.string()) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

const char* TemplateFor(const std::string& name) {
  if (name == "SOUL.md") return templates::SOUL_MD;
  if (name == "IDENTITY.md") return templates::IDENTITY_MD;
  return templates::USER_MD;
}

// True when the file is in place afterwards, whether it was there already or has just been written.
bool WriteIdentityFile(const std::filesystem::path& base_dir, const std::string& name) {
  try {
    const std::filesystem::path path = base_dir / name;
    // Anything standing at the path, a directory included, counts as the user's and is left alone.
    if (std::filesystem::exists(path)) {
      Out("[SDK] File already exists, skipping: " + name);
      return true;
    }
    // The user's own notes may come to stand in these files: readable by the owner only, as every file here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      Err("Failed to open file for writing: " + Quoted(path));
      return false;
    }
    const std::string_view text = TemplateFor(name);
    bool written = true;
    for (size_t done = 0; written && done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 || !written) {
      Err("Failed to write file: " + Quoted(path));
      return false;
    }
    Out("[SDK] Created file: " + name);
    return true;
  } catch (const std::exception& e) {
    Err("Failed to create file " + name + ": " + e.what());
    return false;
  }
}

}  // namespace

bool EnsureRuntimeLayout(const std::filesystem::path& base_dir) {
  if (std::filesystem::exists(base_dir)) {
    Out("[SDK] Base directory already exists");
  } else {
    Out("[SDK] Base directory not found at: " + Quoted(base_dir));
    try {
      CreatePrivateDirectories(base_dir);
    } catch (const std::exception& e) {
      Err(std::string("[SDK] Failed to create base directory: ") + e.what());
      return false;
    }
    Out("[SDK] Created base directory");
  }

  std::vector<std::string> missing;
  for (const char* name : kRequiredFiles) {
    if (!std::filesystem::exists(base_dir / name)) {
      Out(std::string("[SDK] Missing identity file: ") + name);
      missing.push_back(name);
    }
  }
  if (missing.empty()) {
    Out("[SDK] Identity files already initialized");
    return true;
  }

  Out("[SDK] Initializing identity files...");
  CreatePrivateDirectories(base_dir);
  for (const char* name : kRequiredFiles) {
    if (!WriteIdentityFile(base_dir, name)) {
      Err(std::string("Failed to create ") + name);
      Err("[SDK] Failed to create identity files");
      return false;
    }
  }
  Out("[SDK] Identity files setup complete!");
  return true;
}

}  // namespace borvik::sdk
