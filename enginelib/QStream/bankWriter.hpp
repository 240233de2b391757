// Writer of bank archives (".pbo"): builds the bytes of a bank from a list
// of entries through the binary serializer and the LZSS encoder. The payload
// builder makes the setup's banks with it; tests describe their fixtures as
// tables with it. Any header field can be given as it should lie in the
// file, so malformed banks are as easy to write as sound ones.
//
//   std::string bytes = BankWriter().Version().Property("prefix", "data")
//                         .Stored("a.txt", "hello").Packed("b.txt", text)
//                         .Bytes();
#pragma once

#include "enginelib/QStream/lzss.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qfBank.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class BankWriter
{
public:
  struct Entry
  {
    std::string name;
    uint32_t packing = QFBankStored;
    uint32_t unpackedSize = 0;
    uint32_t reserved = 0;
    uint32_t timeStamp = 0;
    uint32_t dataSize = 0;
    std::string data; // the bytes written to the data area
  };

  // Turns the bytes of the header list into the encoded block.
  typedef std::function<std::string(const std::string &)> Encoder;

  // A version header first; the properties follow it.
  BankWriter &Version()
  {
    _version = true;
    return *this;
  }
  BankWriter &Property(const std::string &name, const std::string &value)
  {
    _properties.emplace_back(name, value);
    return *this;
  }
  BankWriter &Stored(const std::string &name, const std::string &data, uint32_t timeStamp = 0)
  {
    Entry entry;
    entry.name = name;
    entry.unpackedSize = (uint32_t)data.size();
    entry.timeStamp = timeStamp;
    entry.dataSize = (uint32_t)data.size();
    entry.data = data;
    return Raw(entry);
  }
  // LZSS block with its checksum; the unpacked size is the data's.
  BankWriter &Packed(const std::string &name, const std::string &data, uint32_t timeStamp = 0)
  {
    Entry entry;
    entry.name = name;
    entry.packing = QFBankCompressed;
    entry.unpackedSize = (uint32_t)data.size();
    entry.timeStamp = timeStamp;
    entry.data = Lzss(data);
    entry.dataSize = (uint32_t)entry.data.size();
    return Raw(entry);
  }
  // Every field as given.
  BankWriter &Raw(const Entry &entry)
  {
    _entries.push_back(entry);
    return *this;
  }
  // The header list is stored as decoded size, encoded size and the block
  // that the encoder makes of it (for banks with an "encryption" property).
  BankWriter &EncodeHeaders(Encoder encoder)
  {
    _encoder = std::move(encoder);
    return *this;
  }
  // The data size of the end marker (normally 0).
  BankWriter &EndMarkerDataSize(uint32_t size)
  {
    _endDataSize = size;
    return *this;
  }
  // The trailer: one byte, then the stored hash.
  BankWriter &Trailer(const std::string &hash, char first = 0)
  {
    _trailer = std::string(1, first) + hash;
    return *this;
  }

  std::string Bytes() const
  {
    QOStrStream out;
    SerializeBinStream s(&out);
    if (_version)
    {
      Header(s, Entry{"", QFBankVersion, 0, 0, 0, 0, ""});
      for (const auto &property : _properties)
      {
        String(s, property.first);
        String(s, property.second);
      }
      String(s, "");
    }
    Entry end;
    end.dataSize = _endDataSize;
    if (_encoder)
    {
      QOStrStream list;
      SerializeBinStream h(&list);
      for (const Entry &entry : _entries) Header(h, entry);
      Header(h, end);
      std::string plain(list.Data(), (size_t)list.GetTotalSize());
      std::string block = _encoder(plain);
      s.SaveInt((int)plain.size());
      s.SaveInt((int)block.size());
      s.SaveRaw(block.data(), (int)block.size());
    }
    else
    {
      for (const Entry &entry : _entries) Header(s, entry);
      Header(s, end);
    }
    for (const Entry &entry : _entries) s.SaveRaw(entry.data.data(), (int)entry.data.size());
    s.SaveRaw(_trailer.data(), (int)_trailer.size());
    return std::string(out.Data(), (size_t)out.GetTotalSize());
  }

  // An LZSS block of the data, checksum included.
  static std::string Lzss(const std::string &data)
  {
    QOStrStream out;
    LzssCodec::Encode(out, data.data(), (int)data.size());
    return std::string(out.Data(), (size_t)out.GetTotalSize());
  }

private:
  static void String(SerializeBinStream &s, const std::string &text)
  {
    RString value(text.c_str());
    s.Transfer(value);
  }
  static void Header(SerializeBinStream &s, const Entry &entry)
  {
    String(s, entry.name);
    s.SaveInt((int)entry.packing);
    s.SaveInt((int)entry.unpackedSize);
    s.SaveInt((int)entry.reserved);
    s.SaveInt((int)entry.timeStamp);
    s.SaveInt((int)entry.dataSize);
  }

  bool _version = false;
  std::vector<std::pair<std::string, std::string>> _properties;
  std::vector<Entry> _entries;
  Encoder _encoder;
  uint32_t _endDataSize = 0;
  std::string _trailer;
};
