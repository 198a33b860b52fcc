// The environment file QRBENV.INI.
//
// Every setting is read from the file at the moment it is needed: the file
// may change while the program starts, and later reads must see that.
#include "UpdaterApp.h"

CString CUpdaterApp::EnvironmentFile() const {
  return m_strInstallDir + "QRBENV.INI";
}

int CUpdaterApp::ReadPkgKbn() {
  return static_cast<int>(GetPrivateProfileIntA("ENVSET", "PkgKBN", 0, EnvironmentFile()));
}

int CUpdaterApp::ReadSystemEnv() {
  return static_cast<int>(GetPrivateProfileIntA("ENVSET", "SystemENV", 0, EnvironmentFile()));
}

CString CUpdaterApp::ReadCdAreaVer() {
  char szValue[1024] = {0};
  GetPrivateProfileStringA("ENVSET", "CDAreaVer", "", szValue, sizeof szValue, EnvironmentFile());
  return CString(szValue);
}

CString CUpdaterApp::ReadSourceDrive() {
  CString strCdAreaVer = ReadCdAreaVer();
  int nSystemEnv = ReadSystemEnv();

  CString strSection;
  if (nSystemEnv == 1) {
    strSection = CString("DatasetSA") + strCdAreaVer;
  } else if (nSystemEnv == 2) {
    strSection = CString("DatasetSV") + strCdAreaVer;
  }

  // The empty name goes in as "", never as a null pointer: a null section
  // would fetch the list of all section names instead of A1.
  char szValue[1024] = {0};
  GetPrivateProfileStringA(strSection.GetString(), "A1", "", szValue, sizeof szValue,
                           EnvironmentFile());
  return CString(szValue).Left(1);
}

CString CUpdaterApp::GetSourceProgramDir() {
  return ReadSourceDrive() + ":\\" + "APLI\\PGM" + "\\";
}
