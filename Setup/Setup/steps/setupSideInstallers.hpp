// The programs the setup starts after the copy: the DirectX and OpenAL
// installers of the payload, the script's run-after programs (on a worker
// thread, each deleted once it has run) and the installed main program
// after an updater run.
//
// Every start goes through the system interface with the program as the
// application name and its path quoted on the command line, and every wait
// is a wait on the process handle.
#pragma once

#include "Setup/ClassLib/classLib.hpp"

#include <cstdint>

class CSetupObject;

// Whether the folder lies on a CD-ROM or a removable drive (its drive
// letter's type). The setup takes a program or a library from its start
// folder, or from a disc's folder, only there: a folder on a fixed or a
// network drive (such as the one a setup was downloaded into) is open to the
// user's own programs, while the setup runs with administrator rights.
bool IsOnRemovableMedium(const CString &folder);

// The DirectX setup library that the run may load: "DirectX\dsetup.dll" as
// this run unpacked it from the payload's DirectX bank (unpacked here), else
// that of the start folder when it is on a disc; empty when there is none,
// or when the payload's no longer holds the bytes unpacked. DetectDirectX
// holds the payload's against changes while it loads it.
CString FindDirectXLibrary(CSetupObject &setup);

// The DirectX step's start values: the install choice set and the version
// numbers that the DirectX page shows, asked of FindDirectXLibrary's library
// only when the script shows that page (the directx option "dialog" or not
// given); otherwise, and when there is no library, both are 0.
void DetectDirectX(CSetupObject &setup);

// The DirectX setup library's answer: the library at that full path (loaded
// only when it is there) and its export DirectXSetupGetVersion, which takes
// the addresses of the two numbers in the system's standard calling
// convention (SETUP_DSETUP_CALL). Both numbers are 0 when the library or the
// export is missing or the call fails.
void QueryDirectXVersion(const CString &library, uint32_t &version, uint32_t &revision);
#if defined(_WIN32) && !defined(_WIN64)
#define SETUP_DSETUP_CALL __stdcall
#else
#define SETUP_DSETUP_CALL
#endif

// Unpacks the DirectX bank and runs the first DXSETUP.exe found (the
// temporary payload folder, the source folder, the disc; the last two only
// on a CD-ROM or a removable drive) with "/silent",
// waiting for it. One of the temporary payload folder is held against
// changes from its check to its end and started only while it holds the
// bytes unpacked. None found, one changed since its unpacking, or none
// started: the result becomes ResultDirectXError, unless it already tells
// of another failure.
void RunDirectXSetup(CSetupObject &setup);

// Runs OpenALwEAX.exe ("/s /r") from the temporary payload folder (held
// and checked as the DirectX installer is), else from the source folder
// when that is on a CD-ROM or a removable drive, waits for it and tells the
// user of any failure by its exit code (a missing installer as a path
// error, one changed since its unpacking as one that does not start). The
// result is not changed.
void RunOpenALSetup(CSetupObject &setup);

// One step of the run-after state: starts the worker the first time; true
// once the worker has finished every program (or could not be started).
bool StartRunAppsStep(CSetupObject &setup);
// The worker's body: runs each run-after program whose condition holds,
// waits for it, and deletes every program file. Returns 0.
unsigned RunAppsWorker(CSetupObject &setup);
unsigned RunAppsThreadProc(void *setup);

// Starts _mainProgram in the install folder after an updater run (or the
// setup object's _steps.mainProgramHook in its place).
void StartMainProgram(CSetupObject &setup);

// Starts the program of that name in the folder (its working folder) and
// returns without waiting; the start and its outcome go to the report
// output. False when it did not start.
bool StartProcess(const CString &folder, const CString &program);
