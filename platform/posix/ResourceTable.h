// The program's resources for the twin: the dialog templates, the string
// table and the icon ids of ui/quorvane.rc, generated into a table at build
// time (tools/rc_table.py). Texts are UTF-8, as in the script; the window
// operations convert them to the ANSI code page when they load them.
// Private to platform/posix and the generated source.
#pragma once

#include "WinApi.h"

struct QvControlResource {
  int id;
  const char* className;
  // Empty for a control whose template names a resource instead of a text.
  const char* text;
  DWORD style;
  int x, y, cx, cy;
};

struct QvDialogResource {
  UINT id;
  const char* caption;
  DWORD style;
  DWORD exStyle;
  int x, y, cx, cy;  // dialog units
  const QvControlResource* controls;
  int controlCount;
};

struct QvStringResource {
  UINT id;
  const char* text;
};

struct QvResourceTable {
  const QvDialogResource* dialogs;
  int dialogCount;
  const QvStringResource* strings;
  int stringCount;
  const UINT* icons;
  int iconCount;
};

// Defined by the generated source that the program and the tests link.
extern const QvResourceTable g_qvResources;
