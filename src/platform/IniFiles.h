// Placeholder until the list-file layer lands.
#pragma once
#include <QString>
#include <QStringList>
class TIniFile {
public:
    explicit TIniFile(const QString &fileName) : fileName_(fileName) {}
    QString FileName() const { return fileName_; }
    void ReadSection(const QString &, QStringList &strings) { strings.clear(); }
    QString ReadString(const QString &, const QString &, const QString &def) { return def; }
    void DeleteKey(const QString &, const QString &) {}
    void WriteString(const QString &, const QString &, const QString &) {}
    void BeginUpdate() {}
    void EndUpdate() {}
private:
    QString fileName_;
};
