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

// The program's version, kept here alone: the version block takes both its
// numbers and its text from these four, the About box its first two.
#define QV_VERSION_MAJOR 1
#define QV_VERSION_MINOR 0
#define QV_VERSION_PATCH 0
#define QV_VERSION_BUILD 0

#define QV_VERSION_NUMBERS QV_VERSION_MAJOR, QV_VERSION_MINOR, QV_VERSION_PATCH, QV_VERSION_BUILD
#define QV_STRINGIZE_(x) #x
#define QV_STRINGIZE(x) QV_STRINGIZE_(x)
// Adjacent literals: the resource compiler joins them as C does.
#define QV_VERSION_TEXT                                                        \
  QV_STRINGIZE(QV_VERSION_MAJOR) "." QV_STRINGIZE(QV_VERSION_MINOR) "."        \
  QV_STRINGIZE(QV_VERSION_PATCH) "." QV_STRINGIZE(QV_VERSION_BUILD)
#define QV_VERSION_SHORT_TEXT QV_STRINGIZE(QV_VERSION_MAJOR) "." QV_STRINGIZE(QV_VERSION_MINOR)
