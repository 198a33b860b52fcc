// The names the update gives files of its own, beside the files it installs
// and among the backups. The medium check refuses a medium file of any of
// them: the update would take it for its own, or find it in its way.
#pragma once

// The incoming release line, copied beside the installed VERSION.INI and
// renamed over it as the update's last change.
inline constexpr char kIncomingReleaseLine[] = "VERSION.INI.qvnew";
// The record of an open update, in the backup folder.
inline constexpr char kRecordName[] = "UPDATE.qvopen";
// After an installed file's name: its original on its way back, copied
// beside it by a rollback and renamed over it.
inline constexpr char kRestoringSuffix[] = ".qvback";
