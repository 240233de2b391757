#include "enginelib/QStream/plainFiles.hpp"

#include "enginelib/QStream/fileServer.hpp"
#include "enginelib/QStream/fileServerOs.hpp"
#include "enginelib/QStream/qOStream.hpp"
#include "enginelib/QStream/qStream.hpp"
#include "foundation/Strings/strHelpers.hpp"

bool DeleteFileForce(const char *name)
{
  GFileServerFunctions->FlushReadHandle(name);
  FileOs::MakeWritable(name);
  return FileOs::Remove(name);
}

bool DeleteFileIfExists(const char *name)
{
  if (!QIFStream::FileExist(name)) return true;
  return DeleteFileForce(name);
}

bool CheckFileAccess(const char *name)
{
  return FileOs::CanReadWrite(name);
}

bool IsProtectedFile(const char *name)
{
  return FileOs::IsProtected(name);
}

void CopyFileStreams(const char *source, const char *target)
{
  // The same file under another name (case, links, '/' for '\') is not
  // truncated by opening the target.
  if (StrEqualCI(source, target) || FileOs::SameFile(source, target)) return;
  QIFStream in;
  in.Open(source);
  // A source that cannot be opened leaves the target as it is: an existing
  // target is not replaced by an empty file.
  if (in.Fail()) return;
  QOFStream out(target);
  in.CopyTo(out);
  out.Close();
}
