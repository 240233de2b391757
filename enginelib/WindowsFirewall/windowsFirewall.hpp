// Windows Firewall helper: adds a program to, and removes it from, the
// authorized applications of the firewall's current profile.
//
// The two public operations are self-contained: each initialises COM on the
// calling thread as a single-threaded apartment, does its work, releases
// every object and undoes its own initialisation (not when COM was already
// initialised in another mode on this thread, which is no failure). They
// report success as a bool; every diagnostic is a LogF line and nothing is
// shown to the user. Where the platform has no firewall they report false.
//
// Paths and names are UTF-16 and zero-terminated; the image path identifies
// the authorized-application entry.
#pragma once

#include "enginelib/WindowsFirewall/firewallCom.hpp"

// Adds the program unless an enabled entry for it exists already (which
// counts as success). Only the image path and the name are set; an empty
// name adds nothing and fails.
bool AddApplicationToFirewall(const char16_t *imagePath, const char16_t *name);
// Removes the program's entry; the result is what the firewall returns.
bool RemoveApplicationFromFirewall(const char16_t *imagePath);

// The steps below expect COM to be initialised on the calling thread.
// A null argument is reported as a failed assertion and gives ResultPointer.

// The current profile's policy object in *fwProfile (null on failure).
FwCom::HResult WindowsFirewallInitialize(FwCom::INetFwProfile **fwProfile);
// Releases a profile from WindowsFirewallInitialize; null is allowed.
void WindowsFirewallCleanup(FwCom::INetFwProfile *fwProfile);
// *fwAppEnabled tells whether an enabled entry for the image path exists;
// a missing entry is no error and counts as disabled.
FwCom::HResult WindowsFirewallAppIsEnabled(FwCom::INetFwProfile *fwProfile, const char16_t *fwProcessImageFileName,
                                           bool *fwAppEnabled);
FwCom::HResult WindowsFirewallAddApp(FwCom::INetFwProfile *fwProfile, const char16_t *fwProcessImageFileName,
                                     const char16_t *fwName);
FwCom::HResult WindowsFirewallRemoveApp(FwCom::INetFwProfile *fwProfile, const char16_t *fwProcessImageFileName);
