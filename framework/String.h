// CString: a byte string in the system's ANSI code page, and CStringArray.
//
// Lengths, Left and Mid count bytes. Find, Replace, MakeLower and Compare are
// multibyte-aware in the ANSI code page (GetACP/IsDBCSLeadByte): a match never
// begins on the second byte of a double-byte character, and Compare orders as
// the C runtime's _mbscmp does.
#pragma once

#include "WinApi.h"

#include <string>
#include <vector>

class CString {
 public:
  CString();
  CString(const char* text);
  CString(const char* text, int length);
  CString(char ch, int repeat = 1);

  int GetLength() const;
  BOOL IsEmpty() const;
  void Empty();
  char GetAt(int index) const;
  void SetAt(int index, char ch);
  char operator[](int index) const;
  operator const char*() const;
  const char* GetString() const;

  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;

  // -1 when not found. A match never begins on a trail byte.
  int Find(char ch, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char ch) const;
  // Every match, from the left, in one pass, without overlap; returns the count.
  int Replace(const char* oldText, const char* newText);
  CString& MakeLower();
  // <0, 0, >0 as _mbscmp in the ANSI code page.
  int Compare(const char* other) const;

  // printf-style formatting; only for the program's own literal formats.
  void Format(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // Loads a string resource of the program; FALSE when it is missing.
  BOOL LoadString(UINT id);

  char* GetBuffer(int minLength);
  void ReleaseBuffer(int newLength = -1);

  CString& operator=(const char* text);
  CString& operator+=(const CString& text);
  CString& operator+=(const char* text);
  CString& operator+=(char ch);

  friend CString operator+(const CString& a, const CString& b);
  friend CString operator+(const CString& a, const char* b);
  friend CString operator+(const char* a, const CString& b);
  friend CString operator+(const CString& a, char b);

 private:
  std::string m_data;
};

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const char* b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const char* b);
// Ordered as Compare: for ordered containers keyed by CString.
bool operator<(const CString& a, const CString& b);

class CStringArray {
 public:
  int GetSize() const;
  BOOL IsEmpty() const;
  const CString& GetAt(int index) const;
  const CString& operator[](int index) const;
  CString& operator[](int index);
  int Add(const CString& text);

 private:
  std::vector<CString> m_items;
};
