// The program's own records on disk (the run journals and the bytes they keep) are believed only
// as OpenSSH believes a key file: a folder or file that another user could have written, or that
// is reached through a symbolic link, is not read at all. Reads of such a file are bounded by the
// caller, never by what the file claims.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace pelorin::platform {

enum class Distrust {
  kNone,
  kMissing,           // nothing bears the name (ec)
  kUnreadable,        // it cannot be looked at or opened (ec)
  kLink,              // the name is a symbolic link
  kNotOwned,          // owned by another user, not by this one or root
  kWritableByOthers,  // its group or others may write it (a folder: change what is in it)
  kWrongKind,         // not a directory (a folder), not a regular file (a record)
};

struct Trust {
  Distrust why = Distrust::kNone;
  std::string where;  // what failed the check (Windows form): the name, or one of its folders
  std::error_code ec;
  bool Trusted() const { return why == Distrust::kNone; }
};

// A folder of records: a directory, not a symbolic link, owned by this user or root and writable
// by no one else; and every folder above it (links resolved) owned by this user or root and
// writable by no one else unless it is sticky (as /tmp is), so that no other user can put
// another folder in its place.
Trust TrustOfFolder(std::string_view folder);

// The reason, for the user (CP932): "owned by another user (uid N)" and so on.
std::string DistrustReason(const Trust& trust);

// This user may create files in `folder` (it exists, is a directory and is writable).
bool CanWriteIn(std::string_view folder, std::error_code& ec);

// Removes an old record file (no flush: nothing relies on its being gone); false when it could
// not be.
bool RemoveRecord(std::string_view path);

// A record file opened for reading without following a link, and checked once open: a regular
// file owned by this user or root and writable by no one else.
class TrustedFile {
 public:
  TrustedFile() = default;
  TrustedFile(TrustedFile&& other) noexcept;
  TrustedFile& operator=(TrustedFile&& other) noexcept;
  TrustedFile(const TrustedFile&) = delete;
  TrustedFile& operator=(const TrustedFile&) = delete;
  ~TrustedFile();

  static TrustedFile Open(std::string_view path, Trust& trust);

  bool IsOpen() const { return fd_ >= 0; }
  std::uint64_t Size() const { return size_; }
  std::uint64_t ModifiedSeconds() const { return modified_; }
  // Up to `length` bytes at `offset` (fewer only at the end of the file). The caller bounds
  // `length`.
  bool Read(std::uint64_t offset, std::size_t length, std::string& out, std::error_code& ec) const;
  // The bytes `offset` to `offset` + `length` in pieces of at most 256 KiB; false on a read error
  // or when the file ends sooner.
  bool ReadPieces(std::uint64_t offset, std::uint64_t length,
                  const std::function<void(const unsigned char*, std::size_t)>& sink,
                  std::error_code& ec) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t modified_ = 0;
};

}  // namespace pelorin::platform
