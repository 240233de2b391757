// The two builds of the uninstaller, made from the same sources: the current
// one and the earlier one, which reads its raw command tail, has no upgrade
// switch, knows fewer log letters and no Hungarian, and deletes a registry
// key only when it has no subkeys at all. The program picks its variant at
// build time (UNINSTALL_EARLIER_BUILD); the logic takes it as a value, so
// both can be tested side by side.
#pragma once

enum class UninstallVariant
{
  Current,
  Earlier,
};

#ifdef UNINSTALL_EARLIER_BUILD
constexpr UninstallVariant BuildUninstallVariant = UninstallVariant::Earlier;
#else
constexpr UninstallVariant BuildUninstallVariant = UninstallVariant::Current;
#endif
