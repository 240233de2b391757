#include "Setup/Setup/tests/setupTestHelpers.hpp"

#include "Setup/Setup/setupTexts.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>

void LoadTestTable(const std::string &csv)
{
  ClearStringtables();
  ASSERT_TRUE(LoadSetupTableFromMemory(csv.data(), (uint32_t)csv.size()));
}

void ClearTestTables() { ClearStringtables(); }

ScratchFolder::ScratchFolder()
{
  static std::atomic<int> counter{0};
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = ".";
  for (int attempt = 0;; attempt++)
  {
    _path = base / ("setupcore-test-" + std::to_string(std::rand()) + "-" + std::to_string(counter++));
    if (std::filesystem::create_directory(_path, error) || attempt > 100) break;
  }
  _previous = std::filesystem::current_path();
  std::filesystem::current_path(_path);
}

ScratchFolder::~ScratchFolder()
{
  std::error_code error;
  std::filesystem::current_path(_previous, error);
  std::filesystem::remove_all(_path, error);
}

void ScratchFolder::Write(const std::string &relative, const std::string &bytes) const
{
  std::filesystem::path target = _path / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out.write(bytes.data(), (std::streamsize)bytes.size());
}
