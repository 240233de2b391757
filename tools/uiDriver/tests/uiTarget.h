/*
 * Numbers the test pad's dialog and controls for the code addressing them.
 */
#pragma once
#define IDD_PAD 100
#define IDC_STATUS 1001
#define IDC_REPORTS 1002
#define IDC_SMALL 1003
#define IDC_LARGE 1004
#define IDC_NAME 1005
#define IDC_APPLY 1006
#define IDC_LOCKED 1007
#define IDC_SECRET 1008
#define IDC_ASK 1009
#define IDC_FIXED 1010
