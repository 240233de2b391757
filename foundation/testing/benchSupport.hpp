// Helpers shared by the benchmarks (bench/ folders): deterministic data sets,
// a log sink that keeps the engine's log lines out of the benchmark output,
// and the labels through which tools/bench pairs a figure with its
// reference.
//
// Pairing: a benchmark whose label is "vs <name>" is compared with the
// benchmark of that full name measured in the same run; tools/bench prints
// the ratio of their rates (bytes or items per second where both set them,
// otherwise of their inverse times), so 1.0 means "as fast as the
// reference". "goal <x>" after the name adds the ratio the figure is meant
// to reach; missing it is printed, never failed.
#pragma once

#include "foundation/Framework/appFrame.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace bench
{
// xorshift64*: the same sequence on every machine and every run.
class Random
{
public:
  explicit Random(uint64_t seed) : _state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next()
  {
    _state ^= _state >> 12;
    _state ^= _state << 25;
    _state ^= _state >> 27;
    return _state * 0x2545F4914F6CDD1Dull;
  }
  // 0 .. n-1
  uint32_t Below(uint32_t n) { return (uint32_t)((Next() >> 32) % n); }

private:
  uint64_t _state;
};

// Words of a text: a few hundred of them, picked with a skew so that some
// are far more common than others, as in prose.
inline void AppendText(std::string &out, size_t size, Random &random)
{
  static const char *const words[] = {
    "the", "of", "and", "to", "in", "is", "that", "for", "it", "as", "with", "was", "on", "be", "at", "by", "this",
    "had", "not", "are", "but", "from", "or", "have", "an", "they", "which", "one", "you", "were", "all", "we",
    "her", "she", "there", "would", "their", "will", "when", "who", "him", "been", "has", "more", "if", "no", "out",
    "install", "folder", "setup", "game", "player", "level", "texture", "sound", "mission", "vehicle", "weapon",
    "terrain", "island", "soldier", "campaign", "editor", "server", "client", "config", "profile", "language",
    "English", "German", "French", "Czech", "Polish", "Russian", "Italian", "Spanish", "Hungarian", "licence",
    "agreement", "program", "files", "registry", "shortcut", "desktop", "uninstall", "progress", "finished",
    "please", "wait", "while", "copied", "disk", "space", "required", "available", "directory", "select",
    "continue", "cancel", "back", "next", "yes", "no", "error", "warning", "could", "should", "might", "every",
    "about", "after", "again", "against", "because", "before", "between", "during", "through", "under", "until",
    "world", "light", "water", "stone", "forest", "river", "mountain", "village", "road", "bridge", "tower",
  };
  const uint32_t count = sizeof words / sizeof words[0];
  size_t line = 0;
  while (out.size() < size)
  {
    // Skewed choice: the smaller of two draws favours the front of the list.
    uint32_t a = random.Below(count), b = random.Below(count);
    const char *word = words[a < b ? a : b];
    out += word;
    line += std::char_traits<char>::length(word) + 1;
    if (line > 64 + random.Below(16))
    {
      out += random.Below(8) == 0 ? ".\r\n" : "\r\n";
      line = 0;
    }
    else
      out += random.Below(12) == 0 ? ", " : " ";
  }
  out.resize(size);
}

// Records as game data files hold them: increasing ids, slowly changing
// coordinates, a few flag values and zero padding.
inline void AppendBinary(std::string &out, size_t size, Random &random)
{
  uint32_t id = random.Below(1000);
  float x = 0, y = 0, z = 0;
  while (out.size() < size)
  {
    id += 1 + random.Below(3);
    x += (float)random.Below(100) * 0.01f;
    y += (float)random.Below(100) * 0.02f - 0.99f;
    z = (float)random.Below(64);
    uint16_t flags = (uint16_t)(1u << random.Below(6));
    uint8_t record[32] = {};
    std::memcpy(record, &id, 4);
    std::memcpy(record + 4, &x, 4);
    std::memcpy(record + 8, &y, 4);
    std::memcpy(record + 12, &z, 4);
    std::memcpy(record + 16, &flags, 2);
    record[18] = (uint8_t)random.Below(4);
    out.append(reinterpret_cast<const char *>(record), sizeof record);
  }
  out.resize(size);
}

inline void AppendIncompressible(std::string &out, size_t size, Random &random)
{
  while (out.size() < size)
  {
    uint64_t v = random.Next();
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
  }
  out.resize(size);
}

// Mixed payload data: blocks of 256 KB that cycle through text, binary
// records and incompressible bytes.
inline std::string MixedData(size_t size, uint64_t seed = 1)
{
  const size_t block = 256 * 1024;
  Random random(seed);
  std::string out;
  out.reserve(size);
  for (int kind = 0; out.size() < size; kind = (kind + 1) % 3)
  {
    size_t end = out.size() + block < size ? out.size() + block : size;
    switch (kind)
    {
      case 0: AppendText(out, end, random); break;
      case 1: AppendBinary(out, end, random); break;
      default: AppendIncompressible(out, end, random); break;
    }
  }
  return out;
}

// While alive, drops the engine's log lines (banks log every load and
// unload); reports, warnings and errors still reach the default sink.
class QuietLog : public AppFrameFunctions
{
public:
  QuietLog() : _previous(GAppFrameFunctions) { GAppFrameFunctions = this; }
  ~QuietLog() override { GAppFrameFunctions = _previous; }
  QuietLog(const QuietLog &) = delete;
  QuietLog &operator=(const QuietLog &) = delete;
  void LogF(const char *, va_list) override {}

private:
  AppFrameFunctions *_previous;
};

// The standard library counts std::shared_ptr references without atomic
// operations until the process starts its first thread; the engine's
// programs are threaded, so references that stand for them start one first.
inline void BecomeThreaded()
{
  static const bool started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)started;
}

// Names the benchmark (full name, arguments included) that this one is
// compared with; goal is the ratio it should reach, 0 for none.
inline void CompareWith(benchmark::State &state, const std::string &reference, double goal = 0)
{
  std::string label = "vs " + reference;
  if (goal > 0)
  {
    char text[32];
    std::snprintf(text, sizeof text, " goal %g", goal);
    label += text;
  }
  state.SetLabel(label);
}
} // namespace bench
