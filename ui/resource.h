// Resource and command ids of the program. Also read by the resource compiler.
#pragma once

#define IDM_ABOUTBOX 0x0010
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_UPDATE 102
#define IDR_MAINFRAME 128

#define IDC_NOW_VERSION 1001
#define IDC_NEW_VERSION 1002
#define IDC_GUIDANCE 1003
#define IDC_MESSAGE 1004
#define IDC_NOW_LABEL 1005
#define IDC_NEW_LABEL 1006
#define IDC_START 1007
// Made at run time, not in the template.
#define IDC_PROGRESS 1008

#ifndef ID_HELP
#define ID_HELP 0xE146
#endif

// The version block's numbers.
#define QV_VERSION_NUMBERS 1, 0, 0, 0
#define QV_VERSION_TEXT "1.0.0.0"
