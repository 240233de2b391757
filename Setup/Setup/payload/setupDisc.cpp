// Finding a disc of a multi-disc set; everything goes through the system
// interface, so the tests run it over the fake's drives.
#include "Setup/Setup/payload/setupDisc.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Common/paths.hpp"

bool FindDisc(CCdRom &disc, CString &root, const CString &sourceFolder)
{
  for (const CString &drive : Sys().LogicalDrives())
  {
    if (GTestVolumeLabel)
    {
      // A drive without a disc has no label (the read fails); the error
      // mode set at the program's start keeps the system from asking for
      // one in a box.
      CString label;
      if (!Sys().VolumeLabel(drive, label)) label.Empty();
      if (label.CompareNoCase(disc._label) != 0) continue;
    }
    if (!Sys().Exists(drive + disc._markerFile)) continue;
    root = drive;
    // Found on a drive now: no copy on the hard disk is in use any more.
    disc._foundRoot.Empty();
    return true;
  }

  CString base;
  AssignWithTrailingSlash(base, sourceFolder);
  const CString folders[] = {base + disc._label, base + CSTR("..\\") + disc._label};
  for (const CString &folder : folders)
  {
    if (!Sys().IsFolder(folder) || !Sys().Exists(folder + CSTR("\\") + disc._markerFile)) continue;
    root = folder + CSTR("\\");
    disc._foundRoot = root;
    return true;
  }
  return false;
}

CString InsertDiscText(const CString &text, const CString &label)
{
  if (text.Find(CSTR("%1")) < 0) return text + CSTR(" \"") + label + CSTR("\".");
  CString shown;
  for (int i = 0; i < text.GetLength(); i++)
  {
    if (text[i] == '%' && i + 1 < text.GetLength() && text[i + 1] == '1')
    {
      shown += label;
      i++;
    }
    else
      shown += text[i];
  }
  return shown;
}
