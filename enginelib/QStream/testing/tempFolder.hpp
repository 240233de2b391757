// Test helper: a fresh folder under the system's temporary folder, removed
// with everything in it when the helper goes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

class TempFolder
{
public:
  explicit TempFolder(const char *tag)
  {
    std::random_device random;
    _path = std::filesystem::temp_directory_path() /
            (std::string("qstream_") + tag + "_" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(_path);
  }
  ~TempFolder()
  {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  // The folder itself, without a trailing separator.
  std::string Root() const { return _path.generic_string(); }
  // A path inside the folder, with '/' separators.
  std::string Path(const std::string &name) const { return (_path / name).generic_string(); }

  void Write(const std::string &name, const std::string &bytes) const
  {
    std::ofstream out(_path / name, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
  }
  std::string Read(const std::string &name) const
  {
    std::ifstream in(_path / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

private:
  std::filesystem::path _path;
};
