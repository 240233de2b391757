// The file object: the root class, its evaluator, the text writer's root
// form and saving.
#include "enginelib/ParamFile/paramFile.hpp"

#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/serializeBinStream.hpp"

// Gives the root class its lifetime, its text output and a guarded way to its evaluator. Clear
// empties the tree and deletes the evaluator, and the destructor runs it before taking what is
// left off the release list. Save has the tree checked before it writes, and the evaluator calls
// are passed on or answered with a neutral value when the file has no evaluator.
void Evaluator::LoadBin(SerializeBinStream &stream)
{
  int32_t ignored = 0;
  stream.Transfer(ignored);
}

void Evaluator::SaveBin(SerializeBinStream &stream)
{
  int32_t zero = 0;
  stream.Transfer(zero);
}

void ParamWriteIndent(QOStream &out, int32_t indent)
{
  // Deep trees indent by hundreds of tabs a line: written a block at a time.
  static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  const int32_t block = (int32_t)sizeof(tabs) - 1;
  // An indent of block + 3 writes one full block and then 3 tabs; zero or less writes nothing.
  for (; indent > 0; indent -= block) out.Write(tabs, (unsigned)(indent < block ? indent : block));
}

ParamFile::ParamFile() : _evaluator(nullptr) {}

ParamFile::~ParamFile()
{
  GMemoryFreeOnDemandList().Unregister(this);
  Clear();
  while (ParamClass *cls = _releaseList.First()) RemoveReleasable(cls);
  delete _evaluator;
  _evaluator = nullptr;
}

void ParamFile::Clear()
{
  ClearLinks();
  ClearMembers();
  _name = RStringBanked();
  delete _evaluator;
  _evaluator = nullptr;
  LeaveReleaseList();
  _source.Free();
  GMemoryFreeOnDemandList().Unregister(this);
}

// The root writes its members without a header or braces of its own, which is the form ParseBody
// accepts at depth 0.
void ParamFile::WriteText(QOStream &out, int32_t indent, const char *eol) const
{
  for (int i = 0; i < _entries.Size(); i++)
  {
    EnsureLoaded(i);
    _entries[i]->WriteText(out, indent, eol);
  }
}

bool ParamFile::CannotBeSaved(bool asText) const
{
  if (NestsTooDeep(0))
  {
    ErrorF("Config %s: classes and arrays nest deeper than %d levels", _name.Data(), (int)ParamMaxNesting);
    return true;
  }
  return !BasesFoundByName(asText);
}

bool ParamFile::TooLargeToLoad(int64_t size) const
{
  // The limit itself still passes: with 1000 set, 1000 bytes load and 1001 are refused.
  if (_loadLimit <= 0 || size <= _loadLimit) return false;
  ErrorMessage("Config %s: %lld bytes, more than the %d bytes a load may read", _name.Data(), (long long)size,
               (int)_loadLimit);
  return true;
}

int ParamFile::PreprocessWorkLimit() const
{
  if (_loadLimit <= 0) return 0;
  // The comparison comes before the multiplication so that the product cannot overflow: 715827882
  // gives 2147483646, and anything larger gives INT32_MAX.
  return _loadLimit > INT32_MAX / 3 ? INT32_MAX : 3 * _loadLimit;
}

int32_t ParamFile::Save(const char *fileName) const
{
  // Checked before the stream is made, so a refused tree does not touch the file on disk.
  if (CannotBeSaved(true)) return LSBadFileStructure;
  QOFStream out(fileName);
  WriteText(out, 0, "\r\n");
  out.Close();
  return out.GetError();
}

void ParamFile::SetEvaluator(Evaluator *evaluator)
{
  // Setting the evaluator already held must do nothing, since the delete below would leave
  // _evaluator pointing at a destroyed object.
  if (evaluator == _evaluator) return;
  delete _evaluator;
  _evaluator = evaluator;
}

void ParamFile::CreateEvaluator(void *argument1, void *argument2, int flag)
{
  SetEvaluator(GEvaluatorFunctions->CreateEvaluator(argument1, argument2, flag));
}

void ParamFile::BeginContext()
{
  if (_evaluator) _evaluator->BeginContext();
}

void ParamFile::EndContext()
{
  if (_evaluator) _evaluator->EndContext();
}

float ParamFile::EvaluateExpression(const char *text) { return _evaluator ? _evaluator->EvaluateExpression(text) : 0.0f; }

float ParamFile::EvaluateFloat(const char *text) { return _evaluator ? _evaluator->EvaluateFloat(text) : 0.0f; }

RString ParamFile::EvaluateText(const char *text) { return _evaluator ? _evaluator->EvaluateText(text) : RString(text); }

void ParamFile::Execute(const char *text)
{
  if (_evaluator) _evaluator->Execute(text);
}

void ParamFile::DefineVariable(const char *name, float value, int flag1, int flag2)
{
  if (_evaluator) _evaluator->DefineVariable(name, value, flag1, flag2);
}

ParamFile *ParamClass::GetRootFile() const
{
  const ParamClass *c = this;
  while (c->_parent) c = c->_parent.GetRef();
  return c->GetFile();
}
