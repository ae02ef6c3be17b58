// Run-time routines for text and files, in the shapes the player's code uses them.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/WinTypes.h"

// Path text <-> file-system bytes, lossless both ways: UTF-8, with every byte that is not
// part of valid UTF-8 (an old CP949 name, say) carried as U+DC80..U+DCFF.
QByteArray PathToBytes(const QString &path);
QString BytesToPath(const QByteArray &bytes);

// Removes every leading and trailing character whose code is 32 or less.
QString Trim(const QString &s);
// The text up to and including the last "/" (empty when there is none).
QString ExtractFilePath(const QString &fileName);
// The text after the last "/" (the whole text when there is none).
QString ExtractFileName(const QString &fileName);
// From the last "." after the last "/" to the end, dot included; empty when there is none.
QString ExtractFileExt(const QString &fileName);
// Locale-independent full Unicode lower-casing, character by character.
QString AnsiLowerCase(const QString &s);
// Only the ASCII letters change case; every other character stays as it is.
QString UpperCase(const QString &s);
QString LowerCase(const QString &s);
// 1-based position of the first occurrence of sub in s, comparing UTF-16 units exactly;
// 0 when there is none or either text is empty.
int Pos(const QString &sub, const QString &s);
QString IntToStr(int64_t value);

// True for an existing folder (links followed); a trailing "/" makes no difference.
bool DirectoryExists(const QString &name);

// Folder listings. Entries come in name order: ordinal comparison of the upper-cased UTF-16
// names, ties broken by the names as they are. "*.*" (and "*") as the mask's last part lists
// every entry. A folder that is already being listed by an open listing (same device and
// inode: reached again through a link or a bind mount) cannot be listed again, so that a
// recursive walk never loops.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faSymLink = 0x40;
constexpr int faNormal = 0x80;
constexpr int faTemporary = 0x100;
constexpr int faAnyFile = 0x1FF;

struct TSearchRecListing;
struct TSearchRec {
    QString Name;
    int Attr = 0;
    std::shared_ptr<TSearchRecListing> FindHandle;
};

// 0 on success with the first entry in F; otherwise an errno value and nothing left open.
int FindFirst(const QString &mask, int attr, TSearchRec &F);
// 0 with the next entry in F; non-zero at the end.
int FindNext(TSearchRec &F);
void FindClose(TSearchRec &F);

// Reading a whole file: the file stream opened for reading, existing regular files only.
constexpr UINT fmOpenRead = 0x0000;
constexpr UINT fmShareExclusive = 0x0010;

class TFileStream {
public:
    // Raises EFOpenError "Cannot open file "%s". %s" with the full path and the system's text.
    TFileStream(const QString &fileName, UINT mode);
    ~TFileStream();
    TFileStream(const TFileStream &) = delete;
    TFileStream &operator=(const TFileStream &) = delete;
    int64_t Size() const { return size_; }
    // One read of up to count bytes; returns the count read.
    int64_t Read(void *buffer, int64_t count);

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

// Full path of a name: relative names are taken from the current folder; "." and ".."
// segments are resolved by text, links are not.
QString ExpandFileName(const QString &name);
