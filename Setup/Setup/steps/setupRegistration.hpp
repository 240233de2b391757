// Registration of the installed product with Windows: the uninstall
// entries, the product keys, the file types and the script's registry
// values (CSetupObject::WriteRegistration), and the expansion of the
// references in the values' data.
//
// Everything that removal is to undo goes into the uninstall logs as the
// change is made. Removal works from the last line to the first and deletes
// only keys without subkeys, so every key this run creates, new parents
// included, is logged outermost first with the letter of its root (K under
// HKEY_LOCAL_MACHINE, C under HKEY_CLASSES_ROOT, U without a value name
// under HKEY_CURRENT_USER). A key that existed before is logged for a
// script value or a file type only when it holds nothing but what this
// script writes (a key left by the product's earlier version); a value
// written into another program's key is therefore left in place by
// removal, and so is that key.
#pragma once

#include "Setup/ClassLib/cString.hpp"

class CSetupObject;

// StateRegister: uninstall entries, product keys, file types and the
// script's registry values, each change logged as it is made.
void WriteRegistration(CSetupObject &setup);

// The text with its "%" references expanded: "%%" gives "%",
// "%(INSTALL_PATH)" the install folder without one final backslash,
// "%(REG:<root>:<key>:<value name>)" the text of that value
// (ReadRegistryText); any other parenthesised name gives nothing, a "%"
// not followed by "(" or "%" is dropped, and an unclosed "(" swallows the
// rest of the text. Values read are not expanded again.
CString ExpandRegistryText(const CString &text, const CString &installDir);

// One reference of ExpandRegistryText: position is just after the "%" and
// moves past what the reference takes.
CString EvaluateExpression(const CString &installDir, const CString &text, int &position);

// The text of "<root>:<key path>:<value name>" with the root "hklm", "hkcu"
// or "hkcr" (any letter case): a REG_SZ or REG_EXPAND_SZ value of at most
// RegistryTextMaxBytes bytes, read as it is stored; empty for anything else.
CString ReadRegistryText(const CString &reference);

// The number at the start of a text as the usual wide-text-to-integer rule
// reads it: blanks, a sign, the leading digits; 0 when there are none.
// Values beyond the range of a 32-bit integer are clamped to it.
int32_t TextToInt(const CString &text);
