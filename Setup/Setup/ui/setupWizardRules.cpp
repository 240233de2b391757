/*
 * Works out what the wizard and the result dialog show, without touching a window: pages, buttons,
 * space texts, progress positions, labels, shortened paths and gradient colours. The functions
 * keep no state between calls, and just HoldsTargetMarker and FolderSpaceOf ask the system. For
 * disk space, FolderSpaceOf finds the volume with VolumeRootOf and the need with NeededFreeBytes;
 * LacksFreeSpace then judges the result and SpaceText words it. SpaceText relies on
 * FormatSpaceText, which checks a pattern with IsSpaceTextFormat before snprintf sees any of it.
 */
#include "Setup/Setup/ui/setupWizardRules.hpp"

#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupObject.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

// Copies the settings that choose the pages, so that WizardPageList needs no setup object.
WizardOptions WizardOptionsOf(const CSetupObject &setup)
{
  WizardOptions options;
  options.welcome = setup._showWelcome;
  options.info = setup._showInfo;
  options.licence = setup._showLicence;
  options.hardDest = setup._hardDest;
  options.directXMode = setup._directXMode;
  return options;
}

std::vector<WizardPageKind> WizardPageList(const WizardOptions &options)
{
  std::vector<WizardPageKind> pages;
  if (options.welcome)
    pages.push_back(WizardPageAllUsers);
  if (options.info)
    pages.push_back(WizardPageInfo);
  if (options.licence)
    pages.push_back(WizardPageLicence);
  if (!options.hardDest)
    pages.push_back(WizardPageDir);
  // Mode 0 alone brings up this page; other modes leave nothing to ask.
  if (options.directXMode == 0)
    pages.push_back(WizardPageDrX);
  // Must stay last and unconditional: WizardButtons and CancelAsksFirst recognise this page as
  // index count - 1.
  pages.push_back(WizardPageSetup);
  return pages;
}

// With four pages, page 0 offers Next, pages 1 and 2 offer Back and Next, and page 3 offers
// neither. A refused licence takes Next away on the licence page alone.
unsigned WizardButtons(int active, int count, int licenceIndex, bool licenceRefused)
{
  if (active >= count - 1)
    return 0;
  unsigned buttons = active > 0 ? unsigned(WizardButtonBack) : 0u;
  if (!(active == licenceIndex && licenceRefused))
    buttons |= WizardButtonNext;
  return buttons;
}

bool CancelAsksFirst(int active, int count) { return active >= count - 1; }

bool StepRunsWhileCancelIsAsked(int state)
{
  return state == StateCopyInit || state == StateUpgrade || state == StateCopyFiles;
}

bool CancelWaitsForTheRemoval(int state) { return state == StateUpgrade; }

// Depends on the order of the state values: a state inserted between StateCopyWait and StateResult
// is covered as well.
bool StepWaitsForQueuedInput(int state) { return state >= StateCopyWait && state < StateResult; }

bool HoldsTargetMarker(const CString &folder, const CString &marker)
{
  // Without a marker there is nothing to look for, so any folder passes.
  if (marker.IsEmpty()) return true;
  std::vector<FolderEntry> entries;
  return Sys().FindFiles(folder + CSTR("/") + marker, entries);
}

int64_t NeededFreeBytes(int64_t totalBytes)
{
  // A tenth is added, then 10485760 bytes: 1000000000 becomes 1110485760, and even 0 bytes need
  // 10485760.
  const double needed = double(totalBytes) * 1.1 + 10485760.0;
  // A size near the 64-bit limit needs more than any volume holds.
  return needed >= 9.2e18 ? INT64_MAX : int64_t(needed);
}

// Passing through float limits the value to about seven significant digits.
double GigabytesOf(double bytes) { return double(float(bytes / 1073741824.0)); }

namespace
{
// strchr also finds the closing null, so c must not be 0. The 0x80 limit stops the cast to char
// from turning a wider character into an ASCII one: 0x0166 would become "f".
bool IsOneOf(CStringChar c, const char *set) { return c != 0 && c < 0x80 && std::strchr(set, char(c)) != nullptr; }

// One conversion of a space text at text[i] (a "%"): its length, and
// whether it is "%%"; 0 when it is not an allowed one.
int SpaceConversionLength(const CString &text, int i, bool &percent)
{
  const int length = text.GetLength();
  int j = i + 1;
  percent = j < length && text[j] == '%';
  if (percent)
    return 2;
  while (j < length && IsOneOf(text[j], "-+ #0"))
    ++j;
  int digits = 0;
  // Reading stops after the third digit, so a width of 99 passes and 100 is refused; the precision
  // below follows the same rule.
  while (j < length && text[j] >= '0' && text[j] <= '9' && digits <= 2)
    ++j, ++digits;
  if (digits > 2)
    return 0;
  if (j < length && text[j] == '.')
  {
    ++j;
    digits = 0;
    while (j < length && text[j] >= '0' && text[j] <= '9' && digits <= 2)
      ++j, ++digits;
    if (digits > 2)
      return 0;
  }
  if (j < length && text[j] == 'l')
    ++j;
  // For "%6.2lf" the closing letter is at offset 5, which gives a length of 6.
  if (j < length && IsOneOf(text[j], "fFeEgG"))
    return j + 1 - i;
  return 0;
}

CString NumberText(double value)
{
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return CString::FromUtf8(buffer);
}
} // namespace

// Accepts at most two number conversions, since there are two values to print; "%%" does not
// count. "%s" or a lone "%" at the end makes the whole pattern fail.
bool IsSpaceTextFormat(const CString &pattern)
{
  int conversions = 0;
  for (int i = 0; i < pattern.GetLength(); ++i)
  {
    if (pattern[i] != '%')
      continue;
    bool percent = false;
    const int length = SpaceConversionLength(pattern, i, percent);
    if (length == 0)
      return false;
    if (!percent && ++conversions > 2)
      return false;
    // Together with the loop's own step this moves just past the conversion.
    i += length - 1;
  }
  return true;
}

namespace
{
// Whether the text is a plain fixed number: an optional "-", digits, and a
// point followed by digits.
bool IsPlainNumber(const char *text)
{
  // "-12.50" passes; "12.", "1.5e+01", "+3" and "inf" do not. FormatSpaceText leaves such texts as
  // printed and does not hand them to localNumber.
  const char *p = text + (*text == '-' ? 1 : 0);
  const char *digits = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == digits) return false;
  if (*p == '.')
  {
    const char *fraction = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == fraction) return false;
  }
  return *p == 0;
}
} // namespace

CString FormatSpaceText(const CString &pattern, double availableGb, double neededGb,
                        const std::function<CString(const CString &)> &localNumber)
{
  // A pattern that fails the check is shown as plain text with the numbers behind it, such as
  // "Space 3.50 / 1.20".
  if (!IsSpaceTextFormat(pattern))
  {
    CString text = pattern;
    text += CSTR(" ");
    text += NumberText(availableGb);
    text += CSTR(" / ");
    text += NumberText(neededGb);
    return text;
  }
  // Values are used in order: "%.1f of %.1f" with 3.5 and 1.2 gives "3.5 of 1.2". A pattern with
  // one conversion shows the available space alone.
  const double values[2] = {availableGb, neededGb};
  int next = 0;
  CString text;
  for (int i = 0; i < pattern.GetLength(); ++i)
  {
    if (pattern[i] != '%')
    {
      text += pattern[i];
      continue;
    }
    bool percent = false;
    const int length = SpaceConversionLength(pattern, i, percent);
    if (percent)
      text += CStringChar('%');
    else
    {
      // The conversion is short and plain ASCII; only "l" is dropped.
      char spec[16];
      int n = 0;
      for (int k = 0; k < length; ++k)
        if (pattern[i + k] != 'l')
          spec[n++] = char(pattern[i + k]);
      spec[n] = 0;
      char buffer[160];
      std::snprintf(buffer, sizeof buffer, spec, next < 2 ? values[next] : 0.0);
      ++next;
      // A width's blanks stay in front of the number as written.
      const char *number = buffer;
      while (*number == ' ') ++number;
      if (localNumber && IsPlainNumber(number))
      {
        text += CString::FromUtf8(buffer, size_t(number - buffer));
        text += localNumber(CString::FromUtf8(number));
      }
      else
        text += CString::FromUtf8(buffer);
    }
    i += length - 1;
  }
  return text;
}

// freedBytes count as free when freedFolder is on the same volume: "D:\Old" and "d:\New" share a
// root, as case is ignored. The sum stops at UINT64_MAX, because a wrapped sum would look like a
// nearly full disk.
FolderSpace FolderSpaceOf(const CString &folder, int64_t totalBytes, const CString &freedFolder, uint64_t freedBytes)
{
  FolderSpace space;
  space.neededBytes = NeededFreeBytes(totalBytes);
  const CString root = VolumeRootOf(folder);
  if (root.IsEmpty())
  {
    // Without a root there is no volume to ask, so the error is set here instead of being read
    // from the system.
    space.error = Win32Error::InvalidName;
    return space;
  }
  uint64_t total = 0;
  space.known = Sys().DiskFreeSpace(root, space.freeBytes, total);
  if (!space.known)
  {
    space.freeBytes = 0;
    // Read at once, before another system call can replace it.
    space.error = Sys().LastError();
  }
  else if (!freedFolder.IsEmpty() && VolumeRootOf(freedFolder).CompareNoCase(root) == 0)
    space.freeBytes = freedBytes > UINT64_MAX - space.freeBytes ? UINT64_MAX : space.freeBytes + freedBytes;
  return space;
}

bool LacksFreeSpace(const FolderSpace &space)
{
  // Unknown space does not count as lacking. The cast relies on neededBytes not being negative.
  return space.known && space.freeBytes < uint64_t(space.neededBytes);
}

CString SpaceText(const FolderSpace &space, const CString &pattern,
                  const std::function<CString(uint32_t)> &errorText,
                  const std::function<CString(const CString &)> &localNumber)
{
  if (!space.known)
    return errorText(space.error);
  return FormatSpaceText(pattern, GigabytesOf(double(space.freeBytes)), GigabytesOf(double(space.neededBytes)),
                         localNumber);
}

// Cuts after the first backslash: "C:\Games" gives "C:\". Unlike VolumeRootOf it checks nothing,
// and a text without a backslash comes back whole.
CString GetPathRoot(const CString &text)
{
  const int slash = text.Find(CStringChar('\\'));
  return slash < 0 ? text : text.Left(slash + 1);
}

namespace
{
bool IsSeparator(CStringChar c) { return c == '\\' || c == '/'; }
bool IsDriveLetter(CStringChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of "\\server\share" at the start of the text, 0 when it does
// not start so.
int ShareLength(const CString &folder)
{
  const int length = folder.GetLength();
  // The shortest share, "\\a\b", has five characters. The two leading characters must be
  // backslashes; further on "/" separates as well.
  if (length < 5 || folder[0] != '\\' || folder[1] != '\\' || IsSeparator(folder[2]))
    return 0;
  int i = 2;
  while (i < length && !IsSeparator(folder[i]))
    ++i;
  if (i >= length - 1 || IsSeparator(folder[i + 1]))
    return 0;
  // The index of the separator after the server's name, so 3 means a name of one character. For
  // "\\srv\pub\x" it is 5 and the result is 9.
  const int server = i;
  ++i;
  while (i < length && !IsSeparator(folder[i]))
    ++i;
  // "\\?\" and "\\.\" name devices and raw paths, not shares.
  if (server == 3 && (folder[2] == '?' || folder[2] == '.'))
    return 0;
  return i;
}
} // namespace

bool IsRootedFolder(const CString &folder) { return !VolumeRootOf(folder).IsEmpty(); }

// "c:/Games" gives "c:\" and "\\srv/pub/x" gives "\\srv\pub\", so roots can be compared as text.
// "C:" and "C:Games" are not rooted and give an empty string.
CString VolumeRootOf(const CString &folder)
{
  if (folder.GetLength() >= 3 && IsDriveLetter(folder[0]) && folder[1] == ':' && IsSeparator(folder[2]))
  {
    CString root = folder.Left(2);
    root += CSTR("\\");
    return root;
  }
  const int share = ShareLength(folder);
  if (share == 0)
    return CString();
  CString root = folder.Left(share);
  root.Replace(CStringChar('/'), CStringChar('\\'));
  root += CSTR("\\");
  return root;
}

CString DirectXVersionText(uint32_t version, uint32_t revision, const CString &notFound)
{
  if (version == 0 && revision == 0)
    return notFound;
  // Each number packs two 16-bit parts. Version 0x00040009 with revision 0x00000388 has major 4
  // and gives "9.0"; a higher major is written out with all four parts.
  const unsigned major = version >> 16;
  char buffer[64];
  if (major < 4)
    std::snprintf(buffer, sizeof buffer, "3");
  else if (major == 4)
    std::snprintf(buffer, sizeof buffer, "%u.%u", unsigned(version & 0xFFFF), unsigned(revision >> 16));
  else
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", major, unsigned(version & 0xFFFF), unsigned(revision >> 16),
                  unsigned(revision & 0xFFFF));
  return CString::FromUtf8(buffer);
}

int ProgressPosition(int64_t copied, int64_t total)
{
  if (total <= 0 || copied <= 0)
    return 0;
  // Rounded down, so 199 of 200 gives 99 and the bar is full only when everything is copied. The
  // product is formed in double, as it could overflow 64-bit integers.
  const double position = std::floor(double(copied) * 100.0 / double(total));
  return position >= 100.0 ? 100 : int(position);
}

int RollbackPosition(int from, int done, int total)
{
  if (from <= 0 || total <= 0 || done >= total)
    return 0;
  if (done <= 0)
    return from > 100 ? 100 : from;
  // The bar runs back from where the copy stopped: from 80, with 1 of 4 changes undone, it stands
  // at 60.
  return int(int64_t(from > 100 ? 100 : from) * (total - done) / total);
}

const CStringChar *const RollbackLineKey = CSTR("SETUP_WIZARD_STP_ROLLBACK");

// A null key means that the state has no line to show, because the setup has nothing to do in it
// or the state is not listed.
const CStringChar *AfterCopyStepKey(const CSetupObject &setup, int state)
{
  switch (state)
  {
  case StateDirectX:
    return setup._directXMode == 1 || (setup._directXMode == 0 && setup._directXNeeded)
             ? CSTR("SETUP_WIZARD_STP_STEP_DIRECTX")
             : nullptr;
  case StateOpenAL:
    return setup._runOpenAL ? CSTR("SETUP_WIZARD_STP_STEP_OPENAL") : nullptr;
  case StateFirewall:
    return setup._firewallEntries.GetSize() > 0 ? CSTR("SETUP_WIZARD_STP_STEP_FIREWALL") : nullptr;
  case StateShortcuts:
    return setup._startMenuShortcuts.GetSize() > 0 ? CSTR("SETUP_WIZARD_STP_STEP_SHORTCUTS") : nullptr;
  case StateRegister:
    return CSTR("SETUP_WIZARD_STP_STEP_REGISTER");
  case StateGameExplorer:
    return setup._gameExplorer.IsEmpty() ? nullptr : CSTR("SETUP_WIZARD_STP_STEP_GAMEEXPLORER");
  case StateRunApps:
    return setup._runApps.GetSize() > 0 ? CSTR("SETUP_WIZARD_STP_STEP_RUNAPPS") : nullptr;
  case StateFinish:
    return CSTR("SETUP_WIZARD_STP_STEP_FINISH");
  default:
    return nullptr;
  }
}

CString WithCrLf(const CString &text)
{
  CString out;
  for (int i = 0; i < text.GetLength(); ++i)
  {
    const CStringChar c = text[i];
    // Only a line feed without a carriage return gets one: "a\nb" becomes "a\r\nb", and text
    // already converted stays as it is.
    if (c == '\n' && (i == 0 || text[i - 1] != '\r'))
      out += CStringChar('\r');
    out += c;
  }
  return out;
}

int ResultBoxId(int index)
{
  // The last two ids are out of numeric order, so an id cannot be computed as 1023 plus the index.
  static const int ids[ResultBoxCount] = {1023, 1024, 1025, 1026, 1027, 1028, 1029, 1030, 1032, 1031};
  return index >= 0 && index < ResultBoxCount ? ids[index] : 0;
}

bool ResultActionLabel(const CString &line, CString &label)
{
  label.Empty();
  if (line.GetLength() <= 6)
    return false;
  // The first six characters are skipped, so a bar among them is not taken for the separator:
  // "ab+def|Play" gives "Play". With nothing after the bar the label is empty but still counts as
  // found.
  const int bar = line.Find(CStringChar('|'), 6);
  if (bar < 0)
    return false;
  label = line.Mid(bar + 1);
  return true;
}

bool ResultActionStartsChecked(const CString &line) { return line.GetLength() > 2 && line[2] == '+'; }

int ResultOkButtonTop(int lastBoxBottom, int textBottom)
{
  if (lastBoxBottom >= 0)
    return lastBoxBottom + 7;
  return textBottom >= 0 ? textBottom + 7 : 70;
}

std::vector<GradientBand> GradientBands(int height, uint32_t topColour, uint32_t bottomColour)
{
  std::vector<GradientBand> bands;
  if (height <= 0)
    return bands;
  // Bands are at least 2 high: a height of 300 uses 2, a height of 1000 uses 3.
  const int step = height / 256 > 2 ? height / 256 : 2;
  for (int top = 0; top < height; top += step)
  {
    uint32_t colour = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
      const int from = int((topColour >> shift) & 0xFF);
      const int to = int((bottomColour >> shift) & 0xFF);
      // Each colour byte is interpolated on its own, and the difference may be negative: from 255
      // to 36 at row 50 of 100 gives 146. The 64-bit product keeps tall rectangles from
      // overflowing.
      const int value = from + int((int64_t(to - from) * top) / height);
      colour |= uint32_t(value) << shift;
    }
    // The last band is cut to fit: a height of 5 gives bands of 2, 2 and 1.
    bands.push_back({top, top + step <= height ? step : height - top, colour});
  }
  return bands;
}

std::vector<int> ResultBoxRows(const std::vector<bool> &shown)
{
  std::vector<int> rows(shown.size(), -1);
  int next = 0;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i]) rows[i] = next++;
  return rows;
}

CString ShortenPathInMiddle(const CString &path, const std::function<bool(const CString &)> &fits)
{
  if (fits(path)) return path;
  std::vector<CString> parts;
  int start = 0;
  // The end of the path closes the last part, so parts has at least one entry even for an empty
  // path, and parts[count - 1] below is valid.
  for (int i = 0; i <= path.GetLength(); ++i)
    if (i == path.GetLength() || path[i] == '\\' || path[i] == '/')
    {
      parts.push_back(path.Mid(start, i - start));
      start = i + 1;
    }
  const int count = (int)parts.size();
  auto join = [&](int from, int to) {
    CString text;
    for (int i = from; i < to; ++i)
    {
      if (i > from) text += CStringChar('\\');
      text += parts[i];
    }
    return text;
  };
  // The first folders kept, then as few of the last parts as fit.
  for (int head = count - 2 < 2 ? count - 2 : 2; head >= 1; --head)
    for (int tail = head + 1; tail < count; ++tail)
    {
      // For "C:\Games\A\B\x.exe" the first try is "C:\Games\...\B\x.exe", then
      // "C:\Games\...\x.exe", then tries with "C:" alone in front. tail starts one past head, so
      // the dots stand for at least one part.
      CString candidate = join(0, head) + CSTR("\\...\\") + join(tail, count);
      if (fits(candidate)) return candidate;
    }
  const CString &name = parts[count - 1];
  CString lead = count > 1 ? CString(CSTR("...\\")) : CString();
  if (fits(lead + name)) return lead + name;
  // When even the bare name is too long, it loses characters from its end until it fits.
  for (int keep = name.GetLength() - 1; keep > 0; --keep)
  {
    CString candidate = lead + name.Left(keep) + CSTR("...");
    if (fits(candidate)) return candidate;
  }
  // The last resort is returned without asking fits.
  return CSTR("...");
}
