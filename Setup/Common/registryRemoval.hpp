// Registry removal that the uninstaller and the rollback share. Every
// operation is best-effort: keys that are missing, still hold subkeys of
// other programs or cannot be deleted stay.
#pragma once

#include "Setup/ClassLib/cString.hpp"
#include "Setup/Platform/system.hpp"

// The result of deleting an empty key name.
constexpr uint32_t ErrorBadKey = 1010;

// Registry texts (file-type values, values named in the script's data) are
// read as into a buffer of this many bytes: a longer value reads as none.
constexpr size_t RegistryTextMaxBytes = 2048;

// Deletes the key together with its "expansions" subkeys (any letter case),
// and with all other subkeys only when all is set; a key that has another
// subkey without all stays and gives SysConst::ErrorDirNotEmpty. Subkeys are
// met in the registry's order, so an "expansions" subkey that comes before
// another subkey is deleted even when the key then stays. Returns the error
// of the last registry operation (0 when the key was deleted); an empty key
// gives ErrorBadKey and changes nothing.
uint32_t DeleteRegistryKey(RegRoot root, const CString &key, bool all);

// Deletes the key only when it has no subkeys at all. A key whose subkeys
// cannot be counted is never taken for one without subkeys. Returns the
// error of the last registry operation.
uint32_t DeleteEmptyRegistryKey(RegRoot root, const CString &key);

// Removes what a registry line of an uninstall log names, as the
// uninstaller does: "<key>:<value name>" is a value of the current user's
// (whatever the line's root; an empty key names nothing), a key alone is
// deleted with its "expansions" subkeys (DeleteRegistryKey without all).
void RemoveLoggedRegistryEntry(RegRoot root, const CString &argument);

// Removes one application's entry "<extension key>:<application>" from the
// extension's AppsTable under HKEY_CLASSES_ROOT. When other applications
// remain, the one with the greatest fileVersion (then the latest write
// time, then the later in the registry's order) becomes the extension's
// owner: its version, program and icon are written back. When none remains,
// the table, the extension key and its ProgID's keys are removed as far as
// nothing else lives in them: a key with a subkey, or with a value the
// file-type registration does not write there, stays with all it holds; the
// ProgID's command and icon keys go only while they still name this
// application's program and icon. An extension whose default value came
// without a fileVersion names another program's type: it and that type stay.
// An extension without a default value is only removed, with its table, as
// far as nothing else lives in them.
void RemoveFileTypeApp(const CString &text);
