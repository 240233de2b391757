// A stand-in Game Explorer library for the tests (GameuxInstallHelper.dll):
// the four entry points the setup and the uninstaller call, answering from
// the environment and writing every call with all its arguments to a log.
//
// SETUP_GAMEUX_GUID    the GUID AddToGameExplorerA hands back, in the text
//                      form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
//                      (default {00ABCDEF-0012-0A0B-0102-03040506070F})
// SETUP_GAMEUX_RESULT  the HRESULT AddToGameExplorerA returns, in
//                      hexadecimal (default 0; the failing build's default
//                      is 80004005)
// SETUP_GAMEUX_LOG     the file each call appends one line to (none: no
//                      log)
//
// A log line is the function's name and its arguments separated by "|";
// a GUID is written as its 32 hexadecimal digits in text order, without
// braces or hyphens. The builds without CreateTaskA or AddToGameExplorerA
// leave out those functions (GAMEUX_NO_CREATE_TASK, GAMEUX_NO_ADD).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
std::string Environment(const char *name)
{
  char value[1024];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::string Digits(const GUID *guid)
{
  if (!guid) return "null";
  char text[40];
  snprintf(text, sizeof text, "%08lX%04X%04X", (unsigned long)guid->Data1, (unsigned)guid->Data2,
           (unsigned)guid->Data3);
  std::string digits = text;
  for (int i = 0; i < 8; i++)
  {
    snprintf(text, sizeof text, "%02X", (unsigned)guid->Data4[i]);
    digits += text;
  }
  return digits;
}

int HexValue(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 32 hexadecimal digits of the text, braces and hyphens skipped.
[[maybe_unused]] bool ReadGuid(const std::string &text, GUID &guid)
{
  unsigned char bytes[16] = {};
  int count = 0;
  for (char c : text)
  {
    if (c == '{' || c == '}' || c == '-') continue;
    int v = HexValue(c);
    if (v < 0 || count == 32) return false;
    bytes[count / 2] = (unsigned char)(bytes[count / 2] << 4 | v);
    count++;
  }
  if (count != 32) return false;
  guid.Data1 = (unsigned long)bytes[0] << 24 | (unsigned long)bytes[1] << 16 | (unsigned long)bytes[2] << 8 | bytes[3];
  guid.Data2 = (unsigned short)(bytes[4] << 8 | bytes[5]);
  guid.Data3 = (unsigned short)(bytes[6] << 8 | bytes[7]);
  memcpy(guid.Data4, bytes + 8, 8);
  return true;
}

std::string Text(const char *text) { return text ? text : "null"; }

void Log(const std::string &line)
{
  std::string path = Environment("SETUP_GAMEUX_LOG");
  if (path.empty()) return;
  FILE *file = fopen(path.c_str(), "ab");
  if (!file) return;
  fprintf(file, "%s\n", line.c_str());
  fclose(file);
}

[[maybe_unused]] HRESULT AddResult()
{
  std::string text = Environment("SETUP_GAMEUX_RESULT");
#ifdef GAMEUX_FAILS
  if (text.empty()) text = "80004005";
#endif
  return (HRESULT)strtoul(text.c_str(), nullptr, 16);
}
} // namespace

extern "C" {

#ifndef GAMEUX_NO_ADD
HRESULT WINAPI AddToGameExplorerA(const char *gdfPath, const char *installPath, int scope,
                                                        GUID *guid)
{
  HRESULT result = AddResult();
  Log("AddToGameExplorerA|" + Text(gdfPath) + "|" + Text(installPath) + "|" + std::to_string(scope) + "|" +
      Digits(guid) + "|" + std::to_string((long)result));
  if (guid && SUCCEEDED(result))
  {
    std::string text = Environment("SETUP_GAMEUX_GUID");
    if (text.empty() || !ReadGuid(text, *guid)) ReadGuid("{00ABCDEF-0012-0A0B-0102-03040506070F}", *guid);
  }
  return result;
}
#endif

#ifndef GAMEUX_NO_CREATE_TASK
HRESULT WINAPI CreateTaskA(int scope, GUID *guid, BOOL supportTask, int index, const char *name,
                                                 const char *launchPath, const char *arguments)
{
  Log("CreateTaskA|" + std::to_string(scope) + "|" + Digits(guid) + "|" + std::to_string(supportTask) + "|" +
      std::to_string(index) + "|" + Text(name) + "|" + Text(launchPath) + "|" + Text(arguments));
  return S_OK;
}
#endif

HRESULT WINAPI RemoveFromGameExplorer(GUID *guid)
{
  Log("RemoveFromGameExplorer|" + Digits(guid));
  return S_OK;
}

HRESULT WINAPI RemoveTasks(GUID *guid)
{
  Log("RemoveTasks|" + Digits(guid));
  return S_OK;
}
}
