// The setup's language and string table at start-up.
#pragma once

class CSetupObject;

// Sets GLanguage from the user's language and, under the wait cursor, loads
// the setup string table as "global": the payload's "SETUP.CSV" when the
// payload carries one (a loose table beside the program is then not looked
// at), otherwise the loose .\setup.csv (base/setupTexts.hpp).
void InitLanguageAndTexts(CSetupObject &setup);
