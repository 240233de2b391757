// The setup's reader of the signed digest list, two ways:
// - over arbitrary bytes, against a model of the format written plainly
//   here: both accept the same lists, with the same lines in the same
//   places;
// - the builder's writer into the reader: files, resources, appended bytes
//   and disc files named from the input (names the setup takes: under the
//   folder, no line end, no zero byte, no leading colon) come back as they
//   were written, with their digests.
#include "Setup/Setup/payload/setupDigestList.hpp"
#include "enginelib/DataSignatures/dsSha256.hpp"
#include "tools/payloadBuilder/shippedDigests.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct ModelLine
{
  std::string digest, kind, name; // kind: "file", "resource", "appended", "disc"
};

int Hex(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool UnderFolder(const std::string &name)
{
  if (name.empty() || name.find(':') != std::string::npos || name[0] == '\\' || name[0] == '/') return false;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); i++)
    if (i == name.size() || name[i] == '\\' || name[i] == '/')
    {
      if (name.compare(start, i - start, "..") == 0 && i - start == 2) return false;
      start = i + 1;
    }
  return true;
}

bool Model(const std::string &text, std::vector<ModelLine> &out)
{
  bool appended = false;
  size_t at = 0;
  while (at < text.size())
  {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.size() < 67 || line.compare(64, 2, "  ") != 0 || line.find('\0') != std::string::npos) return false;
    ModelLine m;
    for (int i = 0; i < 64; i += 2)
    {
      if (Hex(line[i]) < 0 || Hex(line[i + 1]) < 0) return false;
      m.digest += (char)(Hex(line[i]) * 16 + Hex(line[i + 1]));
    }
    std::string name = line.substr(66);
    if (name.rfind(":resource:", 0) == 0 && name.size() > 10)
      m.kind = "resource", m.name = name.substr(10);
    else if (name.rfind(":disc:", 0) == 0)
    {
      std::string rest = name.substr(6);
      size_t colon = rest.find(':');
      if (colon == std::string::npos || colon == 0 || !UnderFolder(rest.substr(colon + 1))) return false;
      m.kind = "disc", m.name = rest;
    }
    else if (name == ":appended" && !appended)
      m.kind = "appended", appended = true;
    else
    {
      if (!UnderFolder(name)) return false;
      m.kind = "file", m.name = name;
    }
    out.push_back(m);
  }
  return true;
}

// The setup's lines in the model's order of kinds: files, resources,
// discs, appended.
bool Same(const std::vector<ModelLine> &model, const std::vector<DigestLine> &files, const PayloadDigests &payload)
{
  std::vector<ModelLine> want[4];
  for (const ModelLine &m : model)
    want[m.kind == "file" ? 0 : m.kind == "resource" ? 1 : m.kind == "disc" ? 2 : 3].push_back(m);
  const std::vector<DigestLine> *got[3] = {&files, &payload.resources, &payload.discs};
  for (int k = 0; k < 3; k++)
  {
    if (want[k].size() != got[k]->size()) return false;
    for (size_t i = 0; i < want[k].size(); i++)
      if (want[k][i].digest != (*got[k])[i].digest || CString::FromUtf8(want[k][i].name.c_str()) != (*got[k])[i].name)
        return false;
  }
  return want[3].empty() ? payload.appended.empty() : payload.appended == want[3][0].digest;
}

// A name the setup takes, made from input bytes: printable ASCII without
// a colon, no ".." part.
std::string NameFrom(const uint8_t *&data, size_t &size)
{
  std::string name;
  while (size > 0 && name.size() < 24)
  {
    uint8_t c = *data++;
    size--;
    if (c == 0xFF) break;
    char ch = (char)(0x21 + c % 0x5E);
    if (ch == ':') ch = '_';
    name += ch;
  }
  if (name.empty() || !UnderFolder(name)) name = "n" + std::to_string(name.size());
  if (name[0] == '/' || name[0] == '\\') name[0] = 'x';
  return name;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  // The reader against the model.
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<ModelLine> model;
  std::vector<DigestLine> files;
  PayloadDigests payload;
  const bool modelTakes = Model(text, model);
  const bool readerTakes = ParseDigestList(text.data(), (uint32_t)text.size(), files, payload);
  if (modelTakes != readerTakes) abort();
  if (readerTakes && !Same(model, files, payload)) abort();

  // The writer into the reader.
  ShippedFiles shipped, resources, disc;
  const uint8_t *p = data;
  size_t left = size;
  for (int i = 0; left > 0 && i < 24; i++)
  {
    std::string name = NameFrom(p, left);
    std::string bytes = name + std::to_string(i);
    (i % 3 == 0 ? shipped : i % 3 == 1 ? resources : disc).emplace_back(name, bytes);
  }
  const std::string appended = size % 2 ? text : std::string();
  std::string list = ShippedDigestList(shipped) + PayloadDigestLines(resources, appended) + DiscDigestLines("DISC2", disc);
  files.clear();
  payload = PayloadDigests();
  if (!ParseDigestList(list.data(), (uint32_t)list.size(), files, payload)) abort();
  if (files.size() != shipped.size() || payload.resources.size() != resources.size() || payload.discs.size() != disc.size())
    abort();
  auto check = [](const ShippedFiles &written, const std::vector<DigestLine> &read, const std::string &prefix) {
    for (size_t i = 0; i < written.size(); i++)
      if (read[i].name != CString::FromUtf8((prefix + written[i].first).c_str()) ||
          read[i].digest != DSSha256::Of(written[i].second.data(), written[i].second.size()))
        abort();
  };
  check(shipped, files, "");
  check(resources, payload.resources, "");
  check(disc, payload.discs, "DISC2:");
  if (appended.empty() != payload.appended.empty()) abort();
  if (!appended.empty() && payload.appended != DSSha256::Of(appended.data(), appended.size())) abort();
  return 0;
}
