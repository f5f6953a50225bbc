#pragma once
// What the system error of a failed write says about the disk behind it. A disk that is full, a quota
// used up or a file system mounted read-only refuse every later write as well: the writer stops at the
// first such error and names the cause, rather than fetching or writing the same bytes again.

enum class PL_DiskRefusal {
    None,      // any other error (or none): it says nothing about later writes
    Full,      // no free blocks left on the file system
    Quota,     // the user's quota on it is used up
    ReadOnly,  // the file system takes no writes at all
};

PL_DiskRefusal PL_Disk_RefusalOf(int error);
