/*
 * Gives the fuzz targets a way to abort with a finding, one temporary folder per process,
 * whole-file reads and writes, and a splitter that turns one input into several fields.
 */
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void fail(const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "finding: %s\n", what);
    // Percent-encoding keeps the detail on one line, and a NUL byte in it cannot cut the %s short.
    if (!detail.isEmpty())
        std::fprintf(stderr, "detail: %s\n", detail.toPercentEncoding(" =[]:/@.").constData());
    std::abort();
}

const QString& workFolder()
{
    // Removed by the destructor at the end of the process.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/pemtak-fuzz-XXXXXX"));
    static const QString path = folder.isValid() ? folder.path() : QString();
    check(!path.isEmpty(), "no temporary folder");
    return path;
}

bool writeFile(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes.data(), bytes.size()) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // Null is reserved for a file that did not open, so an empty file must give a non-null array.
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

QList<QByteArray> splitInput(QByteArrayView input, int parts)
{
    QList<QByteArray> out;
    for (int i = 0; i < parts - 1; ++i) {
        const qsizetype cut = input.indexOf('\xFF');
        // With no separator left, this part takes the rest and later ones are empty: "a", 0xFF,
        // "b" in 4 parts gives "a", "b", "", "".
        if (cut < 0) {
            out.append(input.toByteArray());
            input = {};
            continue;
        }
        out.append(input.first(cut).toByteArray());
        input = input.sliced(cut + 1);
    }
    out.append(input.toByteArray());
    return out;
}

} // namespace fuzz
