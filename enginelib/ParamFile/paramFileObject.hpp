// The file object: the root class of a configuration file, with the text
// and binary loaders and savers, the load limit, reloading, memory release
// and the file's evaluator.
#pragma once

#include "enginelib/ParamFile/paramClass.hpp"
#include "enginelib/ParamFile/paramEvaluator.hpp"
#include "enginelib/QStream/streamErrors.hpp"
#include "foundation/Containers/listBidir.hpp"
#include "foundation/Memory/memFreeOnDemand.hpp"

class ParamFile : public ParamClass, public MemoryFreeOnDemandHelper
{
public:
  ParamFile();
  ~ParamFile() override;

  ParamFile *GetFile() const override { return const_cast<ParamFile *>(this); }
  void Clear() override;
  void WriteText(QOStream &out, int32_t indent, const char *eol) const override;

  void SetName(const char *name) { _name = RStringBanked(name); }
  // Writes the text form with "\r\n" line ends; the stream's error code, or
  // 3 without writing for a tree nested deeper than ParamMaxNesting or with
  // a base that the text parser would not find again by its name.
  int32_t Save(const char *fileName) const;

  // Text. Each parse clears the file first; the results are LSError codes
  // (0, 2 read error, 3 structure error, or the stream's own error). A file
  // that does not exist gives 0 and reads nothing (check first).
  int Parse(const char *fileName, IParamClassSource *source = nullptr, void *argument1 = nullptr,
            void *argument2 = nullptr);
  int ParseFromBank(QFBank &bank, const char *fileName, void *argument1 = nullptr, void *argument2 = nullptr);
  int ParseStream(QIStream &in, IParamClassSource *source = nullptr, void *argument1 = nullptr,
                  void *argument2 = nullptr);
  // As ParseStream, with the file named before its body is read, so that
  // messages quote the file's name.
  int ParseStreamNamed(QIStream &in, const char *name, IParamClassSource *source, void *argument1, void *argument2);
  // Word lists: every word a text value "Line1", "Line2", ...
  int ParseLines(const char *fileName);
  int ParseLinesStream(QIStream &in);

  // Bounds every later load, for files that may be hostile: a binary file
  // (or a file read by LoadBinaryOrText) larger than bytes is refused with
  // 2, text is preprocessed with a work limit of three times bytes, and
  // preprocessed text longer than bytes is refused with 3; each refusal is
  // reported. 0, the default, adds no bound to the preprocessor's own.
  // Clearing the file keeps the bound.
  void SetLoadLimit(int32_t bytes) { _loadLimit = bytes > 0 ? bytes : 0; }
  int32_t GetLoadLimit() const { return _loadLimit; }

  // Binary. LoadBinary gives 5 for a missing file and 1 for a file that is
  // not in binary form; LoadBinaryFromBank 6 for an entry it cannot open.
  int LoadBinary(const char *fileName, IParamClassSource *source = nullptr, void *argument1 = nullptr,
                 void *argument2 = nullptr);
  bool LoadBinaryOk(const char *fileName, IParamClassSource *source = nullptr)
  {
    return LoadBinary(fileName, source) == LSNoError;
  }
  int LoadBinaryStream(QIStream &in, IParamClassSource *source = nullptr, void *argument1 = nullptr,
                       void *argument2 = nullptr);
  bool LoadBinaryStreamOk(QIStream &in, IParamClassSource *source = nullptr)
  {
    return LoadBinaryStream(in, source) == LSNoError;
  }
  int LoadBinaryFromBank(QFBank &bank, const char *fileName, void *argument1 = nullptr, void *argument2 = nullptr);
  bool LoadBinaryFromBankOk(QFBank &bank, const char *fileName) { return LoadBinaryFromBank(bank, fileName) == LSNoError; }
  // The binary form, or the text form when the file is not binary; false
  // for a missing file and every other failure.
  bool LoadBinaryOrText(const char *fileName, IParamClassSource *source = nullptr, void *argument1 = nullptr,
                        void *argument2 = nullptr);
  bool LoadBinaryOrTextFromBank(QFBank &bank, const char *fileName, void *argument1 = nullptr,
                                void *argument2 = nullptr);
  // False (nothing written) also for a tree nested deeper than
  // ParamMaxNesting or with a base that the binary loader would not find
  // again by its name (FindBaseByName).
  bool SaveBinary(const char *fileName);
  bool SaveBinaryStream(QOStream &out);
  // The transfer of header and root class, either way.
  void SerializeBin(SerializeBinStream &stream, IParamClassSource *source, ParamFileContext &context);
  // The evaluator's data at the stream's position: the evaluator is made
  // (with the two arguments and 1) when the file has none, then reads or
  // writes its data. The binary loaders and savers call them last.
  void LoadEvaluatorData(SerializeBinStream &stream, void *argument1, void *argument2);
  void SaveEvaluatorData(SerializeBinStream &stream, void *argument1, void *argument2);

  // Gives the whole tree its source; the file is registered for memory
  // release when the source allows unloading.
  void SetWholeFileSource(IParamClassSource *source);
  // Parses the file's own name again and merges it in; 12 when the merge
  // fails.
  int Reload(void *argument1 = nullptr, void *argument2 = nullptr);

  // Memory release: classes of the release list are unloaded, the one
  // released longest ago first, counted as 200 bytes each.
  size_t ReleaseOne() override;
  float GetReleasePriority() const override { return 0.2f; }
  RString GetDebugName() const override;
  size_t GetHeldSize() const override;

  // Evaluator.
  Evaluator *GetEvaluator() const { return _evaluator; }
  void SetEvaluator(Evaluator *evaluator);
  void CreateEvaluator(void *argument1, void *argument2, int flag);
  void BeginContext();
  void EndContext();
  float EvaluateExpression(const char *text);
  float EvaluateFloat(const char *text);
  RString EvaluateText(const char *text);
  void Execute(const char *text);
  void DefineVariable(const char *name, float value, int flag1, int flag2);

  // The release list: classes that may be unloaded now, the one released
  // longest ago first.
  int32_t GetReleaseListSize() const { return _releaseList.Size(); }
  ParamClass *GetFirstReleasable() const { return _releaseList.First(); }

protected:
  friend class ParamClass;
  // Reports a tree that a writer refuses: nested too deep, or with a base
  // that the writer's own loader would not find again by its name (the
  // text parser's lookup for the text form, the binary loader's for the
  // binary form).
  bool CannotBeSaved(bool asText) const;
  // Reports data past the load limit.
  bool TooLargeToLoad(int64_t size) const;
  // The preprocessor's work limit under the load limit (0: its default).
  int PreprocessWorkLimit() const;
  void AppendReleasable(ParamClass *cls);
  void RemoveReleasable(ParamClass *cls);

  Evaluator *_evaluator;
  TListBidir<ParamClass, 0, true> _releaseList;
  int32_t _loadLimit = 0;
};

// Writes indent tab characters.
void ParamWriteIndent(QOStream &out, int32_t indent);
