// Whether the drives an update writes have room for all it writes, decided
// before the update changes anything: one that runs out of room fails in
// the middle of its copies, its backups and mirror copies keep the room they
// took, and every later start fails the same way.
#pragma once

#include "Afx.h"
#include "FileTree.h"
#include "MediumCheck.h"
#include "UpdateRecord.h"

// The first of the medium's `files` at which
// what the update needs on a drive it writes exceeds what that drive has
// free for this program, named as a failed file is named; empty when all of
// it fits. Each drive is reckoned on its own, by the root of its letter
// ("D:\"), each file in whole clusters of its drive: the backup of every
// installed file replaced, less those the open update `record` already
// saved; what each installed and mirrored file grows by; the record's notes.
// A drive whose room cannot be learned is not reckoned.
CString FindFirstWithoutRoom(const CMediumFiles& files, const CUpdateFolders& folders,
                             const CUpdateRecord& record);
