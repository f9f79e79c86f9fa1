// What the tests share: a private temporary directory addressed by host and Windows-form
// paths, whole-file reads and writes, and CP932 literals.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault_injection.h"

namespace pelorin::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The host path of `relative` (UTF-8, '/' separated) inside the directory.
  std::string Host(std::string_view relative = "") const;
  // The same place in Windows form (CP932), as the logic names it.
  std::string Win(std::string_view relative = "") const;

 private:
  std::string m_root;
};

// CP932 bytes of a UTF-8 literal; fails the test when CP932 cannot spell it.
std::string Cp932(std::string_view utf8);

std::string ReadFile(const std::string& hostPath);
void WriteFile(const std::string& hostPath, std::string_view bytes);
bool Exists(const std::string& hostPath);
// The names in a directory, sorted.
std::vector<std::string> Names(const std::string& hostDir);
void MakeDirs(const std::string& hostPath);
// Sets or clears the owner write bit (the read-only attribute).
void SetReadOnly(const std::string& hostPath, bool readOnly);

// Makes every platform operation of one kind fail while the object lives.
class FaultGuard {
 public:
  explicit FaultGuard(platform::fault::Op failing);
  ~FaultGuard();
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;
};

// The kernel's file size limit stands in for a full disk while the object lives: writes past
// `bytes` fail with EFBIG (a write that crosses it is cut short there).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_previous{};
  void (*m_previousHandler)(int) = nullptr;
};

// The bytes of a tiny real MP3 file (LAME, a fraction of a second of a tone, no tags).
const std::string& SampleMp3();

}  // namespace pelorin::testing
