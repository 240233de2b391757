/*
 * Holds the life cycle of the setup record and its items: the constructor gives the fields their
 * defaults, with StateCheck as the first state, and the destructor joins the workers and then
 * frees what the lists own. The token line's accessors tolerate indexes out of range, so code that
 * reads script fields can ask for a missing one and get an empty text.
 */
#include "Setup/Setup/setupObject.hpp"

#include "foundation/Framework/platformSync.hpp"


CString TokenLine::Field(int i) const
{
  if (i < 0 || i >= _fields.Size()) return CString();
  return _fields[i];
}

// Puts back the colons between the fields: for the fields "E", "C" and "\x", JoinFrom(1) gives
// "C:\x". A negative index counts as 0.
CString TokenLine::JoinFrom(int i) const
{
  CString result;
  if (i < 0) i = 0;
  for (int k = i; k < _fields.Size(); k++)
  {
    if (k > i) result += CSTR(":");
    result += _fields[k];
  }
  return result;
}

CSetupFileItem::CSetupFileItem(const CStringArray *logs)
  : _iconIndex(-1), _disc(nullptr), _isDirectory(false), _part(-1), _size(0)
{
  // The names are copied, so later changes to the caller's list do not reach this item.
  if (logs) _logs.Copy(*logs);
}

CSetupFileItem::~CSetupFileItem() {}

CSetupLogFileItem::CSetupLogFileItem(const CStringArray &recordingLogs, const CString &name,
                                     const CString &uninstaller, const CString &registrationName,
                                     const CString &displayName, bool installDirRelative)
  : _name(name), _installDirRelative(installDirRelative), _uninstaller(uninstaller),
    _registrationName(registrationName), _displayName(displayName)
{
  _recordingLogs.Copy(recordingLogs);
  // Added after the copy, so the log's own name is the last entry.
  _recordingLogs.Add(name);
}

CSetupLogFileItem::~CSetupLogFileItem() {}

CPictureItem::CPictureItem() : _bitmap(nullptr), _weight(0.0), _threshold(0) {}

CPictureItem::~CPictureItem() {}

CRegistryItem::CRegistryItem() : _root(SetupRootNone), _isString(0) {}

CRegistryItem::CRegistryItem(const CRegistryItem &other)
  : _root(other._root), _key(other._key), _valueName(other._valueName), _isString(other._isString),
    _data(other._data)
{
}

CRegistryItem &CRegistryItem::operator=(const CRegistryItem &other)
{
  _root = other._root;
  _key = other._key;
  _valueName = other._valueName;
  _isString = other._isString;
  _data = other._data;
  return *this;
}

CSetupObject::CSetupObject(CMarSetupApp *app)
  : _state(StateCheck), _result(ResultOk), _sourceDir(), _installDir(CSTR("C:\\Program Files\\Velmora Interactive")),
    _scriptPath(), _totalBytes(0), _folderName(CSTR("Velmora Interactive")),
    _startMenuGroup(CSTR("Velmora Interactive")), _installedListName(CSTR("checkFileList.lst")), _mainProgram(),
    _defaultProductKey(CSTR("Software\\Velmora Interactive")), _targetCheckPath(), _targetCheckRequired(false),
    _app(app), _appTitle(nullptr), _appTitleNamed(false), _currentDisc(nullptr), _discRoot(), _directXMode(0), _gameExplorer(),
    _payloadBankExtracted(false), _runOpenAL(true), _showLicence(false), _showInfo(false), _allUsersChoice(true),
    _showWelcome(true), _forceInstall(0), _showResultOk(true), _modulePath(), _debug(false), _upgradeMarker(),
    _updater(false), _runMain(false), _showSetupMode(false), _hardDest(false), _licenceRefused(false),
    _licencePageIndex(-1), _copyRunning(0), _copyStop(0), _copyEndAwaited(false), _runAppBusy(false), _copiedBytes(0), _copyCrc(0),
    _copyHasCrc(false), _copyPart(0), _installForAllUsers(0), _fileListLoaded(false), _copyRetryAllowed(false),
    _directXVersion(0), _directXRevision(0), _directXNeeded(0)
{
  for (int i = 0; i < MaxFinishActions; i++) _finishActionChecked[i] = 0;
}

void CSetupObject::JoinWorkers()
{
  // The copy worker is asked to stop, while the two joins below simply wait until their threads
  // have finished.
  if (_copyThread.IsStarted()) EndCopyThread();
  _runAppThread.Join();
  _trust.checkThread.Join();
}

namespace
{
// The list stores base pointers, so the caller names the real item type, as in
// DeleteAll<CPictureItem>(_pictures). Emptying the list afterwards leaves no dangling pointers in
// it.
template <class Item> void DeleteAll(CObArray &list)
{
  for (int i = 0; i < list.GetSize(); i++) delete static_cast<Item *>(list[i]);
  list.RemoveAll();
}

// The cast matters here: the list holds untyped pointers, and deleting one as such would run no
// destructor.
template <class Item> void DeleteAll(CPtrArray &list)
{
  for (int i = 0; i < list.GetSize(); i++) delete static_cast<Item *>(list[i]);
  list.RemoveAll();
}

// The item type follows from the list's own type, so _discs and _crcFiles are passed without
// naming it.
template <class Item> void DeleteAll(CArray<Item *> &list)
{
  for (int i = 0; i < list.GetSize(); i++) delete list[i];
  list.RemoveAll();
}
} // namespace

CSetupObject::~CSetupObject()
{
  // Has to come first: a worker still running may read the items deleted below, as the run-after
  // worker does with _runApps.
  JoinWorkers();
  DeleteAll<CSetupFileItem>(_copyQueue);
  DeleteAll<CSetupFileItem>(_startMenuShortcuts);
  DeleteAll<CSetupFileItem>(_desktopShortcuts);
  DeleteAll<CSetupFileItem>(_sendToShortcuts);
  DeleteAll<CSetupFileItem>(_runApps);
  DeleteAll<CPictureItem>(_pictures);
  DeleteAll<CString>(_finishActions);
  DeleteAll<CSetupLogFileItem>(_uninstallLogs);
  DeleteAll(_discs);
  DeleteAll(_crcFiles);
  // It pointed at one of the discs just deleted and never owned it, so it is cleared, not deleted.
  _currentDisc = nullptr;
}
