// The INI-file class beneath the list file: sections in square brackets, key=value lines.
//
// The file is UTF-8; bytes that are not valid UTF-8 are carried through PathToBytes and
// BytesToPath, so an old CP949 name survives a load and a save unchanged.
//
// How the file is read:
// - A line whose first non-blank character is "[" and that holds a "]" is a section
//   header; the name is the text between them, blanks around it trimmed. Repeated headers
//   of one name make one section: its keys are those of every block, in file order.
// - Inside a section, a line with "=" is a key line: the key is the text before the first
//   "=", blanks around it trimmed; the value is everything after that "=", untouched.
//   Lines without "=" (and everything before the first header) are no keys: they are
//   neither listed nor read, and a save keeps them where they are, byte for byte.
// - Key and section names compare case-insensitively for ASCII letters.
// - A key that occurs twice is listed twice; reads and writes see its first live line,
//   and a delete removes that first line, so deleting each listed name once removes all.
// - LF and CRLF line ends are both read; a UTF-8 byte order mark is kept.
// - A value holding CR or LF, or beginning with the marker "\:", is stored as "\:" then
//   the value with "\" written "\\", CR "\r" and LF "\n"; every other value is stored
//   exactly as it is. Reads undo the form, so every value reads back as it was written.
//
// Every change is saved atomically: the new file is written whole beside the old one,
// flushed and renamed over it (through a symbolic link to its target, permissions kept).
// A file that is writable in a folder that is not is rewritten in place instead. A failed
// save raises EIniFileException "Unable to write to <full path>" and leaves the old file
// as it was.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class TIniFile {
public:
    explicit TIniFile(const QString &fileName); // opens nothing, creates nothing
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    QString FileName() const { return fileName_; }

    // Clears strings, then adds the name of every key of the section in file order. A
    // missing or unreadable file (or a folder in its place) gives nothing; never raises.
    void ReadSection(const QString &section, QStringList &strings);
    QString ReadString(const QString &section, const QString &ident, const QString &def);
    // Removes the key's first line; a failure is not reported.
    void DeleteKey(const QString &section, const QString &ident);
    // Replaces the value of the key's first line, or adds a line at the end of the section;
    // creates the file and the section when missing.
    void WriteString(const QString &section, const QString &ident, const QString &value);

    // Between BeginUpdate and EndUpdate every call works on one copy of the file in memory,
    // taken at BeginUpdate, and EndUpdate writes it in one go (nothing when nothing
    // changed). On failure EndUpdate raises and the old file stays as it was.
    void BeginUpdate();
    void EndUpdate();

    struct Document;

private:
    Document &current();
    void commit();

    QString fileName_;
    std::unique_ptr<Document> doc_;
    int updateDepth_ = 0;
};
