// Access to the setup's payload: the named raw-data resources of the
// payload module, and the temporary payload folder.
//
// The setup object holds PrivatePayloadFolder by value, so this header
// includes nothing of the stages (the test setupcore_object_header_includes).
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/Platform/system.hpp"
#include "foundation/Strings/rString.hpp"

#include <cstdint>
#include <memory>

class CFile;
class CSetupObject;

// This run's temporary payload folder: made at the first unpacking, under
// a name nobody can foresee, and held by its pin so that it cannot be
// renamed until the end of the run. UI thread only.
struct PrivatePayloadFolder
{
  // 0 until the first unpacking, then 1 when the folder was made anew, -1
  // when it could not be used.
  int state = 0;
  CString path;
  // The handle that keeps it from being renamed, 0 when none is held.
  SysHandle pin = 0;
};

// Makes this run's temporary payload folder at the first unpacking: a new
// private folder named after GetTempPayloadFolder with a random suffix,
// held until RemovePayloadFolder. False (after the message, with
// ResultInternalError) when none can be made.
bool PreparePayloadFolder(CSetupObject &setup);
// This run's temporary payload folder; empty until it was made.
CString PayloadFolder(const CSetupObject &setup);
// The full path of a file that this run unpacked whole into the payload
// folder (name relative to it, any case); empty for any other name, so a
// file found there by other means is never taken.
CString UnpackedPayloadFile(const CSetupObject &setup, const CString &name);
// Lets go of the payload folder and deletes it with its contents.
void RemovePayloadFolder(CSetupObject &setup);

// The bytes of the payload resource of that name (UTF-8, looked up in upper
// case) and their count, or null when the resource does not exist or the
// payload module cannot be loaded. The bytes carry no terminator; they stay
// valid until the program ends and are never freed by callers.
const void *GetPayloadResource(CSetupObject &setup, const char *name, uint32_t &size);

// A file that this run unpacked into the temporary payload folder (name
// relative to it, any case), opened so that nobody may change, rename or
// delete it while the handle is held, and only when it still holds the
// bytes written at its unpacking (their SHA-256) and the handle leads to
// the file of the payload folder (its final path is the path asked for). A
// program or library is started or loaded from there only under such a
// handle, by the handle's final path, kept until it has been started or
// loaded. Null otherwise.
std::unique_ptr<CFile> HoldUnpackedFile(const CSetupObject &setup, const CString &name);

// The temporary payload folder of the application name (no trailing
// backslash): in the Windows folder's own Temp (PrivateFoldersParent),
// never in the user's TEMP; empty when there is none.
CString GetTempPayloadFolder(const CStringChar *appName);

// The text of a resource (null: empty) without a leading byte-order mark,
// up to its end or a zero byte before it; UTF-16 text with a mark comes
// back as UTF-8.
RString TextFromResource(const void *bytes, uint32_t size);
// The whole content of a plain file, up to the bytes actually read (UTF-16
// with a byte-order mark converted to UTF-8); empty when it cannot be read.
RString ReadWholeFileText(const CStringChar *path);

// A path without its extension (the text from the last "." after the last
// separator or drive colon).
CString WithoutExtension(const CString &path);
// The part file n of a container: the container's file name without its
// extension, n in two digits and ".bin". The leaf name is that alone; the
// path puts it beside the container, or at a disc's root when one is given
// (a later disc holds its part files there).
CString PartFileLeafName(const CString &container, int part);
CString PartFilePath(const CString &container, int part, const CString &discRoot = CString());
