#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pellan {

// What tells an index this user's library wrote on this machine from any other: a stored index carries a keyed
// digest (HMAC-SHA-256) of its whole content under a key made at random for the user, and one whose digest does
// not match (planted, copied from another home, cut short, edited) is not taken. The key is kept in the program's
// own folder below the user's home, "<home>/.vellomir/pellan/index.key": the file 0600 in a folder 0700, both
// made and opened without following links.
class IndexKey {
 public:
  static constexpr size_t kBytes = 32;
  // The length of a digest in hexadecimal.
  static constexpr size_t kDigestHexLength = 64;

  explicit IndexKey(const std::array<unsigned char, kBytes>& bytes) : bytes_(bytes) {}

  // The digest of a text given in pieces.
  class Digest {
   public:
    explicit Digest(const IndexKey& key);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void add(std::string_view piece);
    // The digest in lower-case hexadecimal, or empty when it could not be made; nothing can be added afterwards.
    std::string finishHex();

   private:
    struct State;
    std::unique_ptr<State> state_;
  };

 private:
  std::array<unsigned char, kBytes> bytes_;
};

// Whether two digests in hexadecimal are the same, in a time that does not depend on where they differ.
bool sameDigest(std::string_view a, std::string_view b);

struct LoadedIndexKey {
  std::shared_ptr<const IndexKey> key;
  // Why there is no key, when there is none.
  std::string unusable;
};

// The user's key below `home` (an absolute path), made when missing. Anything else under its name (a link, a
// file of another size, owner or mode) is replaced by a new key: a key others could have read proves nothing.
LoadedIndexKey loadIndexKey(const std::string& home);

// The user's home: $HOME when it is an absolute path, else the user's entry in the password database.
std::string userHome();

}  // namespace pellan
