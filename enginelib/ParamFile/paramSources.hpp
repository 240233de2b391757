// Where classes come from: the class sources that the loaders attach, and
// the state of one binary load or save.
#pragma once

#include "enginelib/ParamFile/paramFile.hpp"
#include "enginelib/QStream/bankList.hpp"

class SerializeBinStream;

// The state of one binary load or save, carried as the serializer's
// context.
class ParamFileContext
{
public:
  ParamFileContext() {}
  virtual ~ParamFileContext() {}
  // The magic at the start of the file; false (error 1) when it differs.
  virtual bool TransferMagic(SerializeBinStream &stream);

  AutoArray<RStringBanked> _strings;
  int32_t _version = -1;
  Ref<IParamClassSource> _source;
  bool _loadAll = true;
  // Nesting of the classes and arrays being read.
  int32_t _depth = 0;
  // Where the evaluator's data begin (versions 7 and 8).
  uint32_t _evaluatorOffset = 0;
  // Two values that a binary file source keeps beside the version and hands
  // on with it; nothing here reads them.
  bool _flag = true;
  int32_t _extra = 0;
};

// A named source; the name is kept in lower case.
class ParamClassOwner : public IParamClassSource
{
public:
  explicit ParamClassOwner(const RStringBanked &name) { SetOwnerName(name); }
  RStringBanked GetName() const override { return _name; }
  RString GetDescription() const override { return RString(_name) + ":" + GetKindText(); }
  void SetOwnerName(const RStringBanked &name) override;

protected:
  RStringBanked _name;
};

// Classes that are never unloaded (text files, bank entries).
class ParamClassOwnerNoUnload : public ParamClassOwner
{
public:
  explicit ParamClassOwnerNoUnload(const RStringBanked &name) : ParamClassOwner(name) {}
  bool RequestData(int32_t, int32_t) override { return true; }
  void LoadClass(ParamClass &, const char *) override { ErrorF("Not implemented"); }
  bool ReadBaseName(RString &, ParamClass &) override { return true; }
  ParamFile *GetFile() const override { return nullptr; }
  RString GetKindText() const override { return RString("(no unload)"); }
  bool CanUnload() const override { return false; }
  bool GetStreamContext(ParamFileContext &) const override { return false; }
  void SetStreamContext(const ParamFileContext &) override {}
};

// Another source, with unloading switched off (classes merged from two
// files, old binary versions, text read with an unloading source).
class ParamClassOwnerIndirectNoUnload : public IParamClassSource
{
public:
  explicit ParamClassOwnerIndirectNoUnload(IParamClassSource *inner) : _inner(inner) {}
  bool RequestData(int32_t, int32_t) override { return true; }
  void LoadClass(ParamClass &, const char *) override { ErrorF("Not implemented"); }
  bool ReadBaseName(RString &, ParamClass &) override { return true; }
  ParamFile *GetFile() const override { return nullptr; }
  RStringBanked GetName() const override { return _inner ? _inner->GetName() : RStringBanked(); }
  RString GetDescription() const override { return RString(GetName()) + ":" + GetKindText(); }
  RString GetKindText() const override;
  void SetOwnerName(const RStringBanked &) override;
  bool CanUnload() const override { return false; }
  bool GetStreamContext(ParamFileContext &) const override { return false; }
  void SetStreamContext(const ParamFileContext &) override {}
  IParamClassSource *GetInner() const { return _inner.GetRef(); }

private:
  Ref<IParamClassSource> _inner;
};

// A binary configuration file as the source of its classes: they may be
// unloaded and are read again from the file when used.
class ParamClassOwnerFilename : public ParamClassOwner
{
public:
  // The file whose release list takes the classes, and the file name.
  ParamClassOwnerFilename(const RStringBanked &name, ParamFile *file, const char *fileName);
  bool RequestData(int32_t offset, int32_t size) override;
  void LoadClass(ParamClass &cls, const char *name) override;
  bool ReadBaseName(RString &baseName, ParamClass &cls) override;
  ParamFile *GetFile() const override { return _file; }
  RString GetKindText() const override { return _fileName; }
  bool CanUnload() const override { return true; }
  bool GetStreamContext(ParamFileContext &context) const override;
  void SetStreamContext(const ParamFileContext &context) override;

private:
  ParamFile *_file;
  QIFStreamB _in;
  RString _fileName;
  int32_t _version = -1;
  bool _flag = true;
  int32_t _extra = 0;
};

// The source of a class held in an entry: its kind text is "entry-"
// followed by the entry's context. Its classes are never unloaded, and it
// cannot load one; what else it does is its subclass's.
class ParamClassOwnerEntry : public ParamClassOwner
{
public:
  // The entry is not owned; it outlives the source.
  ParamClassOwnerEntry(const RStringBanked &name, ParamEntry *entry) : ParamClassOwner(name), _entry(entry) {}
  void LoadClass(ParamClass &, const char *) override { ErrorF("Not implemented"); }
  RString GetKindText() const override;
  bool CanUnload() const override { return false; }
  ParamEntry *GetEntry() const { return _entry; }

protected:
  ParamEntry *_entry;
};
