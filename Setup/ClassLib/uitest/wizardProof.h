// Templates and controls of the class library's proof program.
#pragma once

#define IDD_PROOF_DIALOG 200
#define IDC_GIFT_WRAP 201
// m_speed is an index counted from this button, so 2 means IDC_SPEED_OVERNIGHT.
#define IDC_SPEED_STANDARD 202
#define IDC_SPEED_EXPRESS 203
#define IDC_SPEED_OVERNIGHT 204
#define IDC_NOTE 205
#define IDC_TICKS 206
#define IDC_RESET 207

#define IDD_PAGE_WELCOME 300
#define IDC_NEWSLETTER 301

#define IDD_PAGE_DETAILS 310
// m_size counts from here: 0, 1 and 2 pick the summary's small, medium and large.
#define IDC_SIZE_SMALL 311
#define IDC_SIZE_MEDIUM 312
#define IDC_SIZE_LARGE 313
#define IDC_NAME 314
#define IDC_FILL_IN 315
#define IDC_NAME_HINT 316

#define IDD_PAGE_SUMMARY 320
#define IDC_SUMMARY 321
#define IDC_PROGRESS 322
