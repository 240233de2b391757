// Test helper: a fresh folder for one test, removed with everything in it
// when the helper goes. It lies under the system's temporary folder, or in
// the current folder named by a relative path (as the programs name their
// tables and signature files); it may be made the current folder while it
// lives. Its paths use one separator throughout: '/' by default, the
// system's own, or '\' as engine paths do.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

// How a scratch folder is made and how its paths are written.
struct ScratchFolderOptions
{
  bool inCurrentFolder = false;
  bool makeCurrent = false;
  char separator = '/';

  ScratchFolderOptions &InCurrentFolder()
  {
    inCurrentFolder = true;
    return *this;
  }
  ScratchFolderOptions &MakeCurrent()
  {
    makeCurrent = true;
    return *this;
  }
  ScratchFolderOptions &NativeSeparators()
  {
    separator = (char)std::filesystem::path::preferred_separator;
    return *this;
  }
  ScratchFolderOptions &EngineSeparators()
  {
    separator = '\\';
    return *this;
  }
};

class ScratchFolder
{
public:
  typedef ScratchFolderOptions Options;

  explicit ScratchFolder(const char *tag = "scratch", const Options &options = Options()) : _options(options)
  {
    std::random_device random;
    std::filesystem::path name = std::string(tag) + "_" + std::to_string(random()) + std::to_string(random());
    _path = options.inCurrentFolder ? name : std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(_path);
    if (options.makeCurrent)
    {
      _previous = std::filesystem::current_path();
      std::filesystem::current_path(_path);
      if (options.inCurrentFolder) _path = std::filesystem::current_path();
    }
  }
  ~ScratchFolder()
  {
    std::error_code ignored;
    if (_options.makeCurrent) std::filesystem::current_path(_previous, ignored);
    std::filesystem::remove_all(_path, ignored);
  }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  // The folder itself, without a trailing separator.
  std::string Root() const { return Styled(_path); }
  // A path inside the folder ("/" in the name is fine).
  std::string Path(const std::string &name) const { return Styled(_path / std::filesystem::path(name)); }
  const std::filesystem::path &Folder() const { return _path; }

  // Writes a file (and the folders above it); returns its path.
  template <class Bytes>
  std::string Write(const std::string &name, const Bytes &bytes) const
  {
    std::filesystem::path file = _path / std::filesystem::path(name);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (bytes.size() > 0) out.write(reinterpret_cast<const char *>(&bytes[0]), (std::streamsize)bytes.size());
    return Path(name);
  }
  std::string Write(const std::string &name, const char *text) const { return Write(name, std::string(text)); }
  std::string Read(const std::string &name) const
  {
    std::ifstream in(_path / std::filesystem::path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Makes a folder (and the folders above it); returns its path.
  std::string MakeFolder(const std::string &name) const
  {
    std::filesystem::create_directories(_path / std::filesystem::path(name));
    return Path(name);
  }

private:
  std::string Styled(const std::filesystem::path &path) const
  {
    std::string text = path.generic_string();
    if (_options.separator != '/')
      for (char &c : text)
        if (c == '/') c = _options.separator;
    return text;
  }

  Options _options;
  std::filesystem::path _path;
  std::filesystem::path _previous;
};
