#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace fuzz {

// Ends the run with a finding: libFuzzer keeps the input that caused it.
[[noreturn]] void fail(const char* what, const QByteArray& detail = {});

inline void check(bool condition, const char* what, const QByteArray& detail = {})
{
    if (!condition)
        fail(what, detail);
}

// A private folder for the files of this process, removed at its end.
const QString& workFolder();

// Writes bytes to path, replacing the file; false on any failure.
bool writeFile(const QString& path, QByteArrayView bytes);

// The whole file; a null array when it cannot be read.
QByteArray readFile(const QString& path);

// The input cut at its first `parts - 1` bytes 0xFF (a byte that valid UTF-8 never
// holds); missing parts are empty and the last part keeps any further 0xFF.
QList<QByteArray> splitInput(QByteArrayView input, int parts);

} // namespace fuzz
