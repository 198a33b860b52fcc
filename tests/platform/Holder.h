// qvhold (tools/qvhold.cpp) holding something in another process for a test.
#pragma once

#include "platform/Sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// qvhold started by StartHolder in a folder of its own below SandboxDir(),
// in a session of `where`, with `arguments`, from construction until
// destruction, which tells it to let go and waits until it has. `what` names
// what it holds in the messages of a failure.
class Holder {
 public:
  Holder(Session where, const std::vector<std::string>& arguments, const std::string& what) {
    static int s_holders = 0;
    m_dir = SandboxDir() + "holder" + std::to_string(s_holders++).c_str() + "\\";
    EXPECT_TRUE(CreateDirectoryA(m_dir, nullptr));
    const bool started = StartHolder(where, arguments, m_dir, &m_process);
    EXPECT_TRUE(started) << "no " << HolderProgram().GetString();
    // A Wine start may take half a minute or more where i386 code is emulated.
    for (int i = 0; started && i < 3600 && !Holds() && !Refused(); ++i) Sleep(50);
    if (Refused())
      ADD_FAILURE() << "qvhold could not hold " << what;
    else
      EXPECT_TRUE(!started || Holds()) << "qvhold did not hold " << what << " within 180 s";
  }
  ~Holder() {
    EXPECT_TRUE(WriteWholeFile(m_dir + "qvhold.release", ""));
    for (int i = 0; i < 3600 && Holds(); ++i) Sleep(50);
    EXPECT_FALSE(Holds()) << "qvhold did not let go within 180 s";
    // The twin gives no process handle; there the sign gone is the end.
    if (m_process) {
      EXPECT_EQ((DWORD)WAIT_OBJECT_0, WaitForSingleObject(m_process, 180000));
      CloseHandle(m_process);
    }
  }
  bool Holds() const { return GetFileAttributesA(m_dir + "qvhold.held") != INVALID_FILE_ATTRIBUTES; }
  bool Refused() const { return GetFileAttributesA(m_dir + "qvhold.refused") != INVALID_FILE_ATTRIBUTES; }

 private:
  CString m_dir;
  HANDLE m_process = nullptr;
};
