// Folders and file names that the elevated programs make in places a normal
// user can write (the user's temporary folder, the setup's start folder):
// named so that no other process can foresee the name, made fresh (a name
// that exists is never reused), and, for folders, readable and writable only
// by the system and the administrators.
//
// Every private folder is also recorded, path and identity (see
// ISystem::FolderIdentity), as a value of one machine-wide key that only
// administrators can write (PrivateFolderRecordKey under HKLM): a later
// elevated run can tell a folder that an elevated program made from one of
// the same name that anybody else made, also where the file system keeps
// no security descriptor to show it. The record goes when the folder goes;
// the key goes with its last record.
#pragma once

#include "Setup/ClassLib/cString.hpp"
#include "Setup/Platform/system.hpp"

#include <vector>

// The security descriptor of a private folder: full access for SYSTEM and
// the Administrators group, inherited by everything made in it, and no
// access inherited from the folder above (a protected DACL).
extern const CStringChar *const PrivateFolderDescriptor;

// The key under HKEY_LOCAL_MACHINE that holds the records: one string
// value per folder, named by its path, whose text is its identity.
extern const CStringChar *const PrivateFolderRecordKey;

// The folder in which the private folders are made: the Windows folder's
// own Temp, found through the system's folder call, never through the
// environment (TEMP, TMP and the profile's Temp folder are the user's, who
// can point them, or a link on their way, anywhere at any moment). Normal
// users cannot rename, replace or redirect it. Empty when the system names
// no Windows folder.
CString PrivateFoldersParent();

// 16 hexadecimal digits from the system's cryptographic random number
// generator; empty when it gives none.
CString RandomNameSuffix();

// Makes a new private folder named prefix followed by a random suffix (and
// then the ending), held by the pin until it is closed with
// CloseSysHandle, and records it. A name that exists already is never
// used: another suffix is tried, a few times. The held folder must be
// where its path names it (the system's final path of the handle): one
// that a link on the way put elsewhere is removed again through its
// handle. Empty when no folder could be made, held, found in place and
// recorded (a folder made but not recorded is removed again).
CString MakePrivateFolder(const CString &prefix, const CString &ending, SysHandle &pin);

// Records the folder now under the path (its identity read by name: the
// caller holds it, so that it cannot be replaced meanwhile). False when it
// has no identity or the record cannot be written.
bool RecordPrivateFolder(const CString &path);
// Drops the record of that path, and the key when it holds nothing more.
void ForgetPrivateFolder(const CString &path);
// Whether the folder now under the path is the one recorded for it: a
// record is there and the identities are equal.
bool IsRecordedPrivateFolder(const CString &path);
// The paths of every record, in the registry's order.
std::vector<CString> RecordedPrivateFolders();

// Removes a private folder at the end of its run through its pin (a folder
// without one is held first, when it is still the recorded one): its
// content through handles opened relative to the held folder, never
// through a link and never by a path, then the folder itself through the
// pin, which is closed. Its record goes once nothing is left under the
// path; a folder that could not be removed whole keeps it, for a later
// sweep. True when the folder is gone.
bool RemovePrivateFolder(const CString &path, SysHandle &pin);

// Removes the private folders named prefix, 16 hexadecimal digits and the
// ending that earlier runs recorded and left behind (a killed run): only a
// folder that is still the recorded one and that no running program holds
// (it is renamed aside first, which a held folder refuses; the record then
// stays). A record whose folder is gone, or is another folder now, is
// dropped; such a folder is left as it is.
void SweepStalePrivateFolders(const CString &prefix, const CString &ending);
