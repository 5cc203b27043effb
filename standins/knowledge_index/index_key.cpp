/*
 * Keeps the user's secret key below the home folder and computes the keyed digests that prove a
 * stored index. The loader goes down from home one folder descriptor at a time, then reads the key
 * file or puts a new one in place. A digest takes the key when constructed, then text piece by
 * piece, and is finished once; a failure on the way is remembered and comes out as an empty
 * string. The comparison refuses empty strings, so a failed digest matches nothing. Folder and key
 * failures come back as text saying why.
 */
#include "index_key.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "folder_files.h"
#include "warning_log.h"

namespace pellan {

namespace {

constexpr const char* kProgramFolderName = ".vellomir";
constexpr const char* kKeyFolderName = "pellan";
constexpr const char* kKeyFileName = "index.key";

std::string errorText() { return std::strerror(errno); }

// The folder `name` in `parentFd`, made 0700 when missing and opened without following a link; it must be the
// user's. With `narrow`, a looser mode is made 0700.
UniqueFd ownFolder(int parentFd, const char* name, bool narrow, std::string* why) {
  // A missing folder takes two passes, one to make it and one to open it; the third is spare, for
  // a folder that goes away in between. EEXIST from mkdirat means something else made it first, so
  // it too is simply opened.
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd folder(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
      if (errno == ENOENT && (::mkdirat(parentFd, name, 0700) == 0 || errno == EEXIST)) continue;
      *why = "cannot open " + quotedName(name) + ": " + errorText();
      return {};
    }
    struct stat info;
    if (::fstat(folder.get(), &info) != 0) {
      *why = "cannot inspect " + quotedName(name) + ": " + errorText();
      return {};
    }
    if (info.st_uid != ::geteuid()) {
      *why = "the folder " + quotedName(name) + " belongs to another user";
      return {};
    }
    // The mask covers the set-id and sticky bits too, so 01700 is also reset to 0700. Both check
    // and change go through the open descriptor and so concern the same folder.
    if (narrow && (info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) {
      *why = "the folder " + quotedName(name) + " cannot be made private: " + errorText();
      return {};
    }
    return folder;
  }
  *why = quotedName(name) + " kept changing while it was made";
  return {};
}

// The key in the file, when it is a regular file of the user, 0600, of a key's size.
bool readKey(int fd, std::array<unsigned char, IndexKey::kBytes>& bytes) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 07777) != 0600 || info.st_size != static_cast<off_t>(IndexKey::kBytes)) {
    return false;
  }
  const std::optional<std::string> data = readUpTo(fd, IndexKey::kBytes);
  // The size is checked again because the file can shrink after fstat; `bytes` is untouched unless
  // a whole key was read.
  if (!data || data->size() != IndexKey::kBytes) return false;
  std::memcpy(bytes.data(), data->data(), IndexKey::kBytes);
  return true;
}

bool randomBytes(unsigned char* out, size_t count) {
  // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on from where it
  // stopped.
  while (count > 0) {
    const ssize_t got = ::getrandom(out, count, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

// Writes a new key under a name of its own in the folder; that name, or empty.
std::string writeNewKey(int folderFd, std::array<unsigned char, IndexKey::kBytes>& bytes, std::string* why) {
  // Eight random bytes become 16 hex digits after "index.key.", so processes making a key at once
  // get different names; O_EXCL below refuses a name already there.
  std::array<unsigned char, 8> tag;
  if (!randomBytes(bytes.data(), bytes.size()) || !randomBytes(tag.data(), tag.size())) {
    *why = "no random bytes for a key: " + errorText();
    return {};
  }
  std::string name = std::string(kKeyFileName) + ".";
  for (unsigned char c : tag) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", c);
    name += hex;
  }
  UniqueFd out(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) {
    *why = "cannot write a key: " + errorText();
    return {};
  }
  // A short write counts as failure. The fsync comes before the caller gives the file its final
  // name, so that name is not put on unflushed bytes.
  const bool written =
      ::write(out.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(out.get()) == 0;
  if (!written) {
    *why = "cannot write a key: " + errorText();
    ::unlinkat(folderFd, name.c_str(), 0);
    return {};
  }
  return name;
}

}  // namespace

// Owns the OpenSSL objects; `ok` holds only from a successful init until the first failure or the
// finish. Both free functions accept null, so a half-built state can be destroyed.
struct IndexKey::Digest::State {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* context = nullptr;
  bool ok = false;

  ~State() {
    EVP_MAC_CTX_free(context);
    EVP_MAC_free(mac);
  }
};

IndexKey::Digest::Digest(const IndexKey& key) : state_(std::make_unique<State>()) {
  state_->mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  if (state_->mac) state_->context = EVP_MAC_CTX_new(state_->mac);
  if (!state_->context) return;
  char digestName[] = "SHA256";
  // Length 0 lets OpenSSL measure the name itself; the end marker must close the list.
  const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                   OSSL_PARAM_construct_end()};
  state_->ok = EVP_MAC_init(state_->context, key.bytes_.data(), key.bytes_.size(), parameters) == 1;
}

// Defined here because destroying the state needs its complete type.
IndexKey::Digest::~Digest() = default;

void IndexKey::Digest::add(std::string_view piece) {
  if (!state_->ok || piece.empty()) return;
  state_->ok = EVP_MAC_update(state_->context, reinterpret_cast<const unsigned char*>(piece.data()), piece.size()) == 1;
}

// Gives the digest once, as lowercase hex: the 32 bytes of SHA-256 make 64 digits. Afterwards `ok`
// is false, so a second call returns empty and later pieces are ignored.
std::string IndexKey::Digest::finishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  size_t length = 0;
  if (!state_->ok || EVP_MAC_final(state_->context, digest, &length, sizeof digest) != 1 ||
      length * 2 != kDigestHexLength) {
    state_->ok = false;
    return {};
  }
  state_->ok = false;
  std::string hex;
  for (size_t i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

bool sameDigest(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp takes the same time wherever the bytes differ; it needs equal lengths, hence the
  // size check first.
  return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

LoadedIndexKey loadIndexKey(const std::string& home) {
  LoadedIndexKey loaded;
  // Moves `loaded` out, so its result must be returned at once.
  const auto unusable = [&](std::string why) {
    loaded.unusable = "no key to prove the stored indexes are this library's (" + std::move(why) + ")";
    return std::move(loaded);
  };
  if (home.empty() || home.front() != '/') return unusable("no home folder");
  // The home, and the program's folder in it, may be reached through links: that is the user's own choice.
  const UniqueFd homeFd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!homeFd.valid()) return unusable("cannot open the home folder " + quotedName(home) + ": " + errorText());
  UniqueFd programFd(::openat(homeFd.get(), kProgramFolderName, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!programFd.valid() && errno == ENOENT &&
      (::mkdirat(homeFd.get(), kProgramFolderName, 0700) == 0 || errno == EEXIST)) {
    programFd = UniqueFd(::openat(homeFd.get(), kProgramFolderName, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!programFd.valid()) return unusable("cannot open " + quotedName(kProgramFolderName) + ": " + errorText());
  std::string why;
  const UniqueFd folder = ownFolder(programFd.get(), kKeyFolderName, true, &why);
  if (!folder.valid()) return unusable(why);

  std::array<unsigned char, IndexKey::kBytes> bytes{};
  for (int attempt = 0; attempt < 3; ++attempt) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; readKey then rejects it as not a regular
    // file.
    UniqueFd in(::openat(folder.get(), kKeyFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const bool missing = !in.valid() && errno == ENOENT;
    if (in.valid() && readKey(in.get(), bytes)) {
      loaded.key = std::make_shared<IndexKey>(bytes);
      return loaded;
    }
    // Other errors, such as refused permission, end here without replacing anything. A link
    // (ELOOP) or an opened file that is no key goes on to be replaced.
    if (!in.valid() && !missing && errno != ELOOP) {
      return unusable("cannot open " + quotedName(kKeyFileName) + ": " + errorText());
    }
    const std::string written = writeNewKey(folder.get(), bytes, &why);
    if (written.empty()) return unusable(why);
    // A missing key is linked in place, so that a key another process made meanwhile wins and is read next; what
    // is not a key is replaced (a link itself, never its target).
    const int placed = missing ? ::linkat(folder.get(), written.c_str(), folder.get(), kKeyFileName, 0)
                               : ::renameat(folder.get(), written.c_str(), folder.get(), kKeyFileName);
    // Saved because unlinkat may overwrite errno. After a link, unlinkat drops the spare name;
    // after a rename, that name is already gone.
    const int placeError = errno;
    ::unlinkat(folder.get(), written.c_str(), 0);
    if (placed == 0) {
      loaded.key = std::make_shared<IndexKey>(bytes);
      return loaded;
    }
    // EEXIST means another key got there first and the next pass reads it; ENOENT also earns
    // another try.
    if (placeError != EEXIST && placeError != ENOENT) {
      errno = placeError;
      return unusable("cannot put a key in place: " + errorText());
    }
  }
  return unusable(quotedName(kKeyFileName) + " kept changing while it was made");
}

std::string userHome() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  // sysconf gives -1 when it has no figure, hence the fallback size.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    // `pw_dir` points into `buffer`, so it is copied into the returned string before the buffer
    // goes.
    return found->pw_dir;
  }
  return {};
}

}  // namespace pellan
