// The whole state of one setup run: CSetupObject, the run's record, and
// the small item classes its lists hold.
//
// The record lists fields; the code that works on them is the stages'
// (script/, payload/, steps/, ui/), as functions over the record. Its own
// members are the calls the setup's data model names: the steps' DoStep,
// ExecuteState and Prepare, the script's, the payload's, the copy's and the
// logs' calls, and the boxes. The state a stage added lives in a struct of
// that stage, held here by value and declared in the stage's header
// (_refusal, _steps, _upgrade, _logIndex in steps/; _payloadFolder,
// _trust, _copyHandOver and _copyStage in payload/): a new feature edits its
// stage, not this header.
//
// When each field is set (one object per process, one run):
// - before the first step, by the application object: the command line's
//   _modulePath, _debug, _updater and _runMain; _app and _appTitle;
// - by StateCheck (Prepare): _sourceDir and _scriptPath, the script's lines
//   and tokens (LoadScript), _trust's shipped and resource digests
//   (CheckShippedFiles); then every field of the script's model, once
//   (ParseScript: the item lists, the names, the options, the discs, the
//   logs, setup.crc's entries; the file list on its first lookup); and the
//   DirectX version; nothing resets them;
// - by the wizard's pages and the result dialog: _installDir (the folder
//   page), _installForAllUsers, _licenceRefused, _licencePageIndex,
//   _finishActionChecked; the upgrade question sets _upgrade;
// - by the copy: _copyQueue shrinks (and grows at its front when a
//   directory item is expanded), _currentDisc and _discRoot follow the
//   items' discs, the uninstall logs and the installed-files list grow, and
//   the copy worker's fields below change under its lock;
// - at the end, by StateResult: the logs are written (or undone) and the
//   payload folder removed; the destructor joins the workers and deletes
//   what the lists own.
//
// The copy and run-after workers share a few fields under the two
// critical sections:
// - _copyLock guards what the copy worker shares: the files handed to it
//   and those it has ended (_copyHandOver: each file with everything the
//   worker needs, and its outcome), the file in hand (_copyTarget,
//   _copySource, _copyEntry, _copyCrc, _copyHasCrc, _copyPart), its flags
//   (_copyRunning, _copyStop, _copyEndAwaited; what it tells the UI thread
//   wakes _copyEnded), the progress (_copiedBytes), the error of the file
//   it stopped at (_copyError, _copyRetryAllowed) and the installed-files
//   list (_installedFiles). The UI thread looks up everything a file needs
//   before it hands the file on; it reads the error only after it has seen
//   _copyRunning cleared. The worker reads nothing else of the object but
//   its own cache (_copyStage.worker, one worker at a time). Only the copy
//   worker's code (payload/setupCopy.cpp) takes _copyLock: the step
//   machine, the wizard (through its host's Progress), the logs and the
//   tests use the calls of the copy worker's section below. The fields are
//   GUARDED_BY(_copyLock): under Clang's thread-safety analysis a read or
//   write of one without the lock does not compile.
// - _runAppLock guards _runAppBusy (GUARDED_BY as well).
// - The check thread of the payload's large parts reads _trust.deferred
//   and writes _trust.checkFailed until it has answered in _trust.check
//   (see there).
// - The run-after worker reads _installDir and _runApps (with their items)
//   while it runs; the UI thread leaves them as they are until it has seen
//   _runAppBusy cleared.
// Every other field belongs to the UI thread.
//
// Every field gets its default in the constructor; nothing relies on the
// zeroing of static storage. Lists of pointers own what they point at: the
// destructor deletes it.
#pragma once

#include "Setup/ClassLib/classLib.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/Platform/system.hpp"
#include "Setup/Setup/setupFileList.hpp"
#include "Setup/Setup/setupThread.hpp"
// The stage headers that declare the state the object holds by value;
// each includes nothing of the stages (setupcore_object_header_includes).
#include "Setup/Setup/payload/setupCopy.hpp"
#include "Setup/Setup/payload/setupPayload.hpp"
#include "Setup/Setup/payload/setupShippedFiles.hpp"
#include "Setup/Setup/steps/setupLogs.hpp"
#include "Setup/Setup/steps/setupSteps.hpp"
#include "Setup/Setup/steps/setupUpgrade.hpp"
#include "foundation/Containers/autoArray.hpp"
#include "foundation/Containers/relocatable.hpp"
#include "foundation/Framework/refCount.hpp"
#include "foundation/Strings/rString.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <vector>
#include <string>
#include <unordered_map>
#include <unordered_set>

class CMarSetupApp;
class CCdRom;
// The stages' own types that the object holds or hands out (payload/,
// steps/); the object's header names them only.
struct CopyProgress;

// States of the step machine, kept in CSetupObject::_state.
enum SetupState
{
  StateCheck = 0,
  StateUpgrade = 1,
  StateWizard = 5,
  StateCopyInit = 10,
  StateCopyFiles = 11,
  StateCopyWait = 12,
  StateDirectX = 20,
  StateOpenAL = 25,
  StateFirewall = 28,
  StateShortcuts = 30,
  StateRegister = 40,
  StateGameExplorer = 45,
  StateRunApps = 48,
  StateFinish = 50,
  StateResult = 100,
  StateExit = 999,
};

// Outcome of a run, kept in CSetupObject::_result.
enum SetupResult
{
  ResultOk = 0,
  ResultInternalError = 1,
  ResultCancelled = 2,
  ResultError = 3,
  ResultErrorNoRollback = 4,
  ResultDirectXError = -2,
};

// The exit code of setup.exe: one per outcome of a run (docs/exit-codes.md).
enum SetupExitCode
{
  ExitInstalled = 0,
  // The script is missing or cannot be read (ResultInternalError).
  ExitInternalError = 1,
  // The person cancelled, or said No to the installed-product question.
  ExitCancelled = 2,
  // The install failed and was rolled back (ResultError).
  ExitFailed = 3,
  // A copy error was ignored: the run went on, nothing was rolled back.
  ExitFailedNotRolledBack = 4,
  // The script's signature is not the program's key.
  ExitSignatureRefused = 5,
  // No write access to the program-files folder or the machine's registry.
  ExitNoInstallRights = 6,
  // The earlier version could not be removed (its uninstaller or its log
  // is missing, or its uninstaller did not start, failed or refused): the
  // run ended before the copy, the earlier version as it was.
  ExitEarlierVersionKept = 7,
};

// Registry roots as the script names them (the Windows predefined key
// values).
enum SetupRegistryRoot : uint32_t
{
  SetupRootNone = 0,
  SetupRootClassesRoot = 0x80000000u,
  SetupRootCurrentUser = 0x80000001u,
  SetupRootLocalMachine = 0x80000002u,
};

// The fields of one script line.
class TokenLine
{
public:
  // Field i, or an empty text when the line has fewer fields.
  CString Field(int i) const;
  // Fields i to the end joined with ":" (the rest of the line as written),
  // or an empty text when i is past the end.
  CString JoinFrom(int i) const;

  int Size() const { return _fields.Size(); }
  void Add(const CString &field) { _fields.Add(field); }

  AutoArray<CString> _fields;
};
DECLARE_BITWISE_RELOCATABLE(TokenLine);

// One copy item, shortcut or run-after program.
class CFile;

class CSetupFileItem : public CObject
{
public:
  // Copies the given logs (none: the item records into no uninstall log).
  explicit CSetupFileItem(const CStringArray *logs = nullptr);
  ~CSetupFileItem() override;

  // Source name relative to the source (file items); shortcut name.
  CString _source;
  // Target relative to the base folder; shortcut target; installed path of
  // a run-after program.
  CString _target;
  // Shortcut arguments; arguments of a run-after program.
  CString _arguments;
  // Shortcut icon file.
  CString _icon;
  int32_t _iconIndex;
  // Names of the uninstall logs that record the item.
  CStringArray _logs;
  // Disc that holds the source; null for the source folder.
  CCdRom *_disc;
  // A directory copy expanded when the copy reaches it: one on a disc, or
  // one that took no file when the script was read.
  bool _isDirectory;
  // Part that holds the source (file list), -1 when the name is not listed.
  int8_t _part;
  // Size from the file list, for items made from it.
  uint32_t _size;
  // File condition.
  CString _condition;
  // Target base folder; empty means the install folder.
  CString _baseFolder;
};

// One uninstall log.
class CSetupLogFileItem : public CObject
{
public:
  // recordingLogs: the current logs; the log's own name is appended to them.
  CSetupLogFileItem(const CStringArray &recordingLogs, const CString &name, const CString &uninstaller,
                    const CString &registrationName, const CString &displayName, bool installDirRelative);
  ~CSetupLogFileItem() override;

  // The current logs when the log's line was read, then its own name.
  CStringArray _recordingLogs;
  // Name of the log: the uninstaller path with the extension ".log".
  CString _name;
  // The log's lines, each a letter, a colon and a text. Lines are added
  // only through CSetupObject::AddLogEntry, which keeps _lineSet beside them.
  CStringArray _lines;
  std::unordered_set<std::basic_string<CStringChar>> _lineSet;
  // The uninstaller path is relative to the install folder.
  bool _installDirRelative;
  CString _uninstaller;
  // The uninstall-registration subkey and the log's first line.
  CString _registrationName;
  CString _displayName;
};

// One slide-show picture.
class CPictureItem : public CObject
{
public:
  CPictureItem();
  ~CPictureItem() override;

  // Source folder + bitmap name.
  CString _path;
  // The loaded picture (a bitmap handle), null when loading failed.
  void *_bitmap;
  // Relative share of the slide show.
  double _weight;
  // Copied-bytes value from which the picture is shown.
  int64_t _threshold;
};

// One disc of a multi-disc set.
class CCdRom
{
public:
  CCdRom() {}
  CCdRom(const CString &label, const CString &markerFile, const CString &folder)
    : _label(label), _markerFile(markerFile), _folder(folder)
  {
  }

  // Volume label; the label and a colon also begin the names of the disc's
  // files in the file list.
  CString _label;
  // A file that must exist on the disc.
  CString _markerFile;
  // Folder on the disc that holds the sources.
  CString _folder;
  // Folder (with a trailing backslash) in which the disc's content was
  // found on a hard disk; empty until then.
  CString _foundRoot;
};

// One entry of setup.crc.
class CCrcFile
{
public:
  CCrcFile() {}
  CCrcFile(const CString &name, uint32_t crc) : _name(name), _crc(crc) {}

  CString _name;
  uint32_t _crc = 0;
};

// A registry value the script asks for.
class CRegistryItem
{
public:
  CRegistryItem();
  CRegistryItem(const CRegistryItem &other);
  CRegistryItem &operator=(const CRegistryItem &other);

  // Fills the item from "<value name>:string:<root>:<key>:<data>"; false
  // (the item unchanged) when the text does not have that form.
  bool Parse(const CString &definition);

  SetupRegistryRoot _root;
  CString _key;
  CString _valueName;
  // 1 for the only value type, "string".
  int _isString;
  CString _data;
};
DECLARE_BITWISE_RELOCATABLE(CRegistryItem);

class CSetupObject : public CObject
{
public:
  // The setup object of the given application (may be null in tests).
  explicit CSetupObject(CMarSetupApp *app = nullptr);
  // Stops and joins the workers, then frees every owned item.
  ~CSetupObject() override;
  CSetupObject(const CSetupObject &) = delete;
  CSetupObject &operator=(const CSetupObject &) = delete;

  // Asks a running copy worker to stop and waits for it; waits for the
  // run-after worker. Safe to call more than once.
  void JoinWorkers();

  // --- Message boxes and file reports (setupMessages.cpp) ---------------
  // The text with every "%0" replaced by the application name (the caller's
  // text is changed) in a box with the application title as its caption;
  // the box's result (IDOK, IDRETRY, ...).
  int ShowMessage(CString &text, unsigned flags, void *owner = nullptr);
  int ShowMessageText(const CStringChar *text, unsigned flags, void *owner = nullptr);
  // A pattern (a table text) with "%0", "%1" and "%2" filled in one scan,
  // so that inserted text (a path, an error text) is never read again.
  int ShowMessageArgs(const CString &pattern, const CStringChar *a, const CStringChar *b, unsigned flags,
                      void *owner = nullptr);
  // The program's own string resource of that number (empty when missing).
  int ShowResourceMessage(unsigned id, unsigned flags, void *owner = nullptr);
  // "SETUP_STR_ERR_FILE_NOT_FOUND" / "SETUP_STR_ERR_FILE_READ" with the path
  // in an error box; with setResult, _result becomes ResultInternalError.
  // A path in the source folder gets the start-folder hint (below).
  void ReportFileNotFound(const CStringChar *path, bool setResult);
  void ReportFileReadError(const CStringChar *path, bool setResult);
  // The script's signature is not the publisher's: its own box, captioned
  // with the program's file name (the script's name is not trusted), in
  // built-in English when the refused script is the payload's (its table
  // came with it); sets ResultInternalError.
  void ReportSignatureRefused(const CString &path);
  // The module named on the command line does not load or holds no script:
  // the box (built-in English) names it; ResultInternalError.
  void ReportModuleUnreadable();
  // Neither the payload nor the folder holds the script, and no table came
  // with the program to say so (a module build started without its module):
  // a box in built-in English, captioned as above, naming the missing data
  // file; sets ResultInternalError.
  void ReportDataFileMissing(const CString &path);
  // The source folder is the current folder. When the setup was started
  // from another folder (a launcher, a shortcut with another working
  // folder) and its own files (setup.crc, its first part file) lie beside
  // the program but not in the current folder: the text of
  // "SETUP_STR_START_IN_ITS_FOLDER", naming where the setup looked and that
  // it must be started from its own folder; otherwise empty.
  CString StartFolderHint() const;
  // Whether the path exists; otherwise, with report, ReportFileNotFound
  // with the result set.
  bool IsFileAvailable(const CStringChar *path, bool report);
  // The path with a trailing separator, then _folderName.
  void AppendProductFolder(CString &path);
  // SubstituteArg(s) of setupTexts.hpp with the pattern as plain text.
  void SubstituteArg(CString &out, const CStringChar *pattern, const CStringChar *a);
  void SubstituteArgs(CString &out, const CStringChar *pattern, const CStringChar *a, const CStringChar *b);
  // The application's title (the box caption): the application object's,
  // or the application name when there is none. Until the script names the
  // application, its "%0" reads as the name it has then.
  CString GetTitle() const;
  // The script's A line changed the application name: the title follows.
  void OnAppNameChanged();
  // With the script loaded and its signature accepted: the application
  // name of its first A line, before the script is parsed, so that the
  // boxes of the checks in between name the product (setupTitle.cpp).
  void NameFromScript();

  // --- The install script (setupLoad.cpp, setupParse.cpp) -----------------
  // Finds, verifies and splits the script; false after the read-error
  // message, with _result set to ResultInternalError.
  bool LoadScript();
  // Reads the lines (setupScriptModel.hpp), then acts on each in order
  // (setupParse.hpp); true when the script set a non-zero total size and no
  // line failed.
  bool ParseScript();
  // Appends the fields of line i of _scriptLines to _scriptTokens.
  void TokenizeLine(int i);
  // A target folder below a named system folder:
  //   documents, desktop: the user's folder of that name (Shell Folders),
  //     then a separator unless it ends with one, then the relative path;
  //   allusersdocuments: the same below the shared documents folder;
  //   temp, tmp: %temp%\ + relative; S, programs, programfiles:
  //     %ProgramFiles%\ + relative; Sx86, programs(x86), programfiles(x86):
  //     %ProgramFiles(x86)%\ + relative where that variable exists;
  //   N: the relative path, expanded and not trimmed;
  //   any other: the relative path as it is.
  // Environment variables are expanded and a final separator is dropped.
  // False (the path is then unusable) when the expanded path does not fit
  // 259 characters: a path is never cut.
  bool ExpandPathMacro(const CString &macro, const CString &relative, CString &result);
  // The same; an empty text when the path does not fit.
  CString ExpandPathMacro(const CString &macro, const CString &relative);
  // Whether the file condition holds in the base folder (or _installDir).
  bool CheckCondition(const CString &condition, const CString &baseFolder);
  // The CRC of the first setup.crc entry of that name (compared without a
  // compression suffix, any case).
  bool FindCrc(const CString &name, uint32_t &crc) const;
  // Expands a directory copy into file items inserted into _copyQueue at
  // position, which grows with them.
  void AddDirectoryItems(const CStringArray *logs, const CString &root, const CString &source,
                         const CString &target, CCdRom *disc, int &position, const CString &condition,
                         const CString &baseFolder);
  // Reads setup.crc into _crcFiles; false (after the box for a damaged or
  // missing part) when it is not in its form, or is missing while payload
  // files lie in part files or plain files beside the program.
  bool ReadCrcList();
  // Whether payload files lie in part files or plain files beside the
  // program (items from the source folder that no part holds).
  bool HasShippedPayloadFiles();
  // The slide show's thresholds from the pictures' weights.
  void ComputePictureThresholds();
  void WalkDirectory(const CStringArray *logs, const CString &root, const CString &source, const CString &target,
                     CCdRom *disc, int &position, const CString &condition, const CString &baseFolder, int depth);

  // --- The install steps (the step machine) ------------------------------
  // Performs one state and stores the next; false once the end state is
  // reached.
  bool DoStep();
  // Performs one state and returns the next (an unknown state leads to
  // the result).
  int ExecuteState(int state);
  // Source folder, script loading and parsing, language suffix and the
  // DirectX version; false when the run cannot go on (_result set).
  bool Prepare();
  // The states themselves are the step machine's (steps/setupSteps.hpp).

  // --- Payload (the payload code) -----------------------------------------
  // The part of the first file-list entry of that name, -1 when none.
  int FindFileListPart(const CStringChar *name);
  // Loads SETUP_FILE_LIST unless loaded; false when it was loaded before or
  // is missing.
  bool LoadFileList();
  // Unpacks the payload's data bank into the temporary payload folder once.
  void ExtractDataBank();
  // Whether the file list (loaded first) has an entry in a bank part.
  bool HasBankParts();
  // Unpacks a bank resource into the temporary payload folder (see
  // setupPayloadResources.cpp); the DirectX bank on every call.
  void ExtractPayloadBank(const char *resourceName);
  void ExtractDirectXBank();
  // The text of a payload file (resource, temporary payload folder, plain
  // file), empty when none is found; reportMissing shows the file-not-found
  // box and sets ResultInternalError.
  RString ReadPayloadText(const CStringChar *name, bool reportMissing);

  // The box for a damaged (or missing) file of the setup, naming it.
  void ReportDamagedPart(const CString &path, bool missing);
  // An error box of the text of key, with the path for "%1" (appended when
  // the text has no "%1").
  void ShowPathMessage(const CStringChar *key, const CString &path);

  // --- Copy worker (setupCopy.cpp) ----------------------------------------
  // UI thread: creates the file's folders, records it in its logs and
  // hands it to the worker (after the files handed before it), starting
  // the worker when it is idle; false when the file cannot be started. A
  // worker that has ended begins afresh with it (an error not answered is
  // forgotten).
  bool BeginCopyFile(const CString &target, const CString &source, const CSetupFileItem &item);
  // The same without beginning afresh: the copy step's, which answers
  // every error (a file handed while the worker stopped at a failed one
  // waits for the answer).
  bool HandCopyFile(const CString &target, const CString &source, const CSetupFileItem &item);
  // UI thread: starts the idle worker on the files handed (also for Retry).
  // False when no thread could be created: the box "Cannot create Thread."
  // has been shown, the running flag is clear and _result is ResultError.
  bool StartCopyWorker();
  // The worker's body (worker thread).
  void CopyWorker();
  // The file that holds the payload: the module of the command line, or
  // the running program; once held, the path under which it was opened.
  CString PayloadContainerPath() const;
  bool IsCopyWorkerRunning();
  // UI thread: waits at most that long until the worker wants the UI
  // thread: it has ended (or none runs), or few of the files handed are
  // left while more are to come; true when it does. What the worker tells
  // while it is awaited wakes this wait instead of telling the window
  // through NotifyCopyFileEnded.
  bool AwaitCopyWorker(uint32_t milliseconds);
  // UI thread: whether the worker may be handed another file now; when it
  // has as many waiting as it takes, it is asked to tell the UI thread
  // once few are left.
  bool CopyHandOverHasRoom();
  // UI thread: takes the files the worker has ended: a file under its
  // target keeps its lines, one that is not loses them; a file that failed
  // is kept (_copyStage.failed) until its error is answered.
  void TakeEndedCopies();
  // UI thread, after the error of a failed file: Retry hands it again,
  // before the files that wait, and starts the worker; Ignore forgets it
  // (its lines go unless it lies under its target) and starts the worker
  // on the files that wait. False as StartCopyWorker.
  bool RetryFailedCopy();
  bool IgnoreFailedCopy();
  // False while the worker runs; otherwise the error text (finished: its
  // "%0" is filled in already) and whether it is not empty (the retry flag
  // is _copyRetryAllowed).
  bool GetCopyError(CString &error);
  // Asks a running worker to stop and waits for it.
  void StopCopyWorker();
  // Asks a running worker to stop, without waiting.
  void AskCopyWorkerToStop();
  // The end of the copy thread: the stop asked (also of a worker that has
  // not set its running flag yet), then the thread joined.
  void EndCopyThread();
  // Whether a stop has been asked of the worker.
  bool IsCopyStopAsked();
  // The bytes copied and the file being copied, taken under the lock.
  CopyProgress Progress();
  // Starts the copy's count again (the copy's first state).
  void ResetCopiedBytes();
  // The lines of the installed-files list so far, taken under the lock.
  std::vector<CString> InstalledFiles();
  // After the worker has ended: whether its error may be retried; and the
  // error forgotten (answered with Retry or Ignore).
  bool IsCopyRetryAllowed();
  void ClearCopyError();
  // After the worker has stopped: every file handed to it that it did not
  // place under its target (a replacement that did not happen, a new file
  // that went again, a file stopped, the files that still waited) loses
  // the F or E lines that its start recorded, so that neither the rollback
  // nor the uninstaller removes a file that lay there before the run; the
  // files that waited are dropped. A file placed keeps its lines.
  void ForgetUnplacedCopyTarget();
  // The fields below that the copy worker shares are read and written
  // under _copyLock only in the copy worker's code (payload/setupCopy.cpp);
  // everything else goes through these calls.

  // --- Uninstall logs and installed-files list (setupLogs.cpp) -----------
  // Adds "<letter>:<text>" to the log of that file name unless it is there.
  // True when the line was added (it was not there before).
  bool AddLogEntry(const CStringChar *logName, char letter, const CString &text);
  // Takes a line that AddLogEntry added back out of that log.
  void RemoveLogEntry(const CStringChar *logName, const CString &line);
  // Creates the missing folders of a path and records a D line for each
  // folder below the drive root; false when a folder cannot be created
  // because its parent is missing or the path cannot be resolved.
  bool CreateTargetPath(const CStringChar *logName, const CString &path, bool pathNamesFile);
  // Adds each log's own F line and writes every log file into _installDir.
  void WriteUninstallLogs();
  // Worker thread, under _copyLock: one line "<path>?<bytes>".
  void AddInstalledFile(const CString &path, int64_t bytes) REQUIRES(_copyLock);
  void WriteInstalledFilesList();

  static constexpr int MaxFinishActions = 10;
  // Uninstall logs open at once (declared and not yet closed by U:N).
  static constexpr int MaxOpenUninstallLogs = 64;

  int _state;
  int _result;
  // Why the run was refused before the copy, and whether it was told.
  RunRefusal _refusal;
  // Source folder: the current folder with a trailing separator.
  CString _sourceDir;
  CString _installDir;
  // _sourceDir + "setup.dat".
  CString _scriptPath;
  // The script's lines, decoded and expanded.
  CStringArray _scriptLines;
  // One tokenized line per script line.
  AutoArray<TokenLine> _scriptTokens;
  // Texts of the U:P lines.
  CStringArray _userDataRecords;
  // Items to copy, in order (CSetupFileItem, owned).
  CObArray _copyQueue;
  CObArray _startMenuShortcuts;
  CObArray _desktopShortcuts;
  CObArray _sendToShortcuts;
  // Slide-show pictures (CPictureItem, owned).
  CObArray _pictures;
  // Total size of the installation (L line).
  int64_t _totalBytes;
  // J line: the folder name appended to a folder chosen in the browser.
  CString _folderName;
  // G line.
  CString _startMenuGroup;
  // B line: name of the installed-files list.
  CString _installedListName;
  // M line: program started after an updater run.
  CString _mainProgram;
  // R lines: product keys below HKEY_LOCAL_MACHINE.
  CStringArray _productKeys;
  CString _defaultProductKey;
  // T line.
  CString _targetCheckPath;
  bool _targetCheckRequired;
  // The current logs copied when the A line was read.
  CStringArray _integrationLogs;
  CMarSetupApp *_app;
  // The application's title (held by the application object), or null.
  CString *_appTitle;
  // Whether the script's A line has put the application name into the title.
  bool _appTitleNamed;
  // Raw E, O and W lines (CString, owned), at most MaxFinishActions.
  CPtrArray _finishActions;
  int _finishActionChecked[MaxFinishActions];
  // The current logs, a stack.
  CStringArray _currentLogs;
  // U:F paths and U:S folders removed below the install folder at the end.
  CStringArray _deleteFiles;
  CStringArray _deleteFolders;
  // C lines (owned).
  CArray<CCdRom *> _discs;
  CCdRom *_currentDisc;
  CString _discRoot;
  // Entries of setup.crc (owned).
  CArray<CCrcFile *> _crcFiles;
  // FindCrc's index of _crcFiles: each name without its compression suffix,
  // in lower case, with the CRC of its first entry; made again when entries
  // were added since (the copy looks up every file, so a walk through the
  // whole list per file would grow with the square of the payload).
  mutable std::unordered_map<std::basic_string<CStringChar>, uint32_t> _crcIndex;
  mutable int _crcIndexed = 0;
  // 0 dialog (or not given), 1 silent, 2 no.
  int _directXMode;
  CString _gameExplorer;
  CStringArray _gePlayTasks;
  CStringArray _geSupportTasks;
  CStringArray _fileTypes;
  CStringArray _fileTypesEx;
  AutoArray<CRegistryItem> _registryItems;
  CStringArray _firewallEntries;
  bool _payloadBankExtracted;
  bool _runOpenAL;
  bool _showLicence;
  bool _showInfo;
  bool _allUsersChoice;
  bool _showWelcome;
  // 0 no, 1 yes, 2 silent.
  int _forceInstall;
  bool _showResultOk;
  SetupPartIndex _partIndex;
  // Payload module from the command line; empty: the program itself.
  CString _modulePath;
  bool _debug;
  CString _upgradeMarker;
  bool _updater;
  bool _runMain;
  bool _showSetupMode;
  bool _hardDest;
  bool _licenceRefused;
  int _licencePageIndex;
  // Run-after programs (CSetupFileItem, owned).
  CObArray _runApps;
  CCriticalSection _copyLock;
  CCriticalSection _runAppLock;
  SetupThread _copyThread;
  SetupThread _runAppThread;
  int _copyRunning GUARDED_BY(_copyLock);
  int _copyStop GUARDED_BY(_copyLock);
  // Set while the UI thread waits in AwaitCopyWorker.
  bool _copyEndAwaited GUARDED_BY(_copyLock);
  CConditionVariable _copyEnded;
  bool _runAppBusy GUARDED_BY(_runAppLock);
  int64_t _copiedBytes GUARDED_BY(_copyLock);
  CString _copyTarget GUARDED_BY(_copyLock);
  CString _copySource GUARDED_BY(_copyLock);
  uint32_t _copyCrc GUARDED_BY(_copyLock);
  bool _copyHasCrc GUARDED_BY(_copyLock);
  int8_t _copyPart GUARDED_BY(_copyLock);
  CString _copyEntry GUARDED_BY(_copyLock);
  // Nonzero when the welcome page's all-users box is ticked.
  int _installForAllUsers;
  AutoArray<SetupFileListEntry> _fileList;
  bool _fileListLoaded;
  CString _copyError GUARDED_BY(_copyLock);
  bool _copyRetryAllowed GUARDED_BY(_copyLock);
  uint32_t _directXVersion;
  uint32_t _directXRevision;
  int _directXNeeded;
  // Lines of the installed-files list (the worker adds them).
  CStringArray _installedFiles GUARDED_BY(_copyLock);
  // The uninstall logs (CSetupLogFileItem, owned).
  CPtrArray _uninstallLogs;
  // The first log of each name (steps/setupLogs.hpp).
  UninstallLogIndex _logIndex;
  // A log was refused for the number of open logs (reported once).
  bool _openLogsRefused = false;
  // How the steps run: inside the wizard or not, and the tests' hooks
  // (steps/setupSteps.hpp).
  StepRun _steps;
  // This run's private payload folder (payload/setupPayload.hpp).
  PrivatePayloadFolder _payloadFolder;
  // What of the payload this run has checked and holds
  // (payload/setupShippedFiles.hpp).
  PayloadTrust _trust;
  // The earlier version's removal (steps/setupUpgrade.hpp).
  UpgradeRun _upgrade;
  // The files handed to the copy worker and those it has ended
  // (payload/setupCopy.hpp).
  CopyHandOver _copyHandOver GUARDED_BY(_copyLock);
  // The copy stage's own: the worker's chunk buffer and open part bank,
  // the source probe, the source shown and the file that failed.
  CopyStageState _copyStage;
};
